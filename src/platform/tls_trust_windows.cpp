// With Schannel curl checks the peer against a CA file itself. It then trusts
// that file's authorities alone for the request, so the extra file is a test
// or private-deployment setting here, not an addition to the system store.
#include "platform/tls_trust.h"

void trust_extra_ca_file(CURL* curl, const std::string* pem_file) {
    if (pem_file && !pem_file->empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, pem_file->c_str());
}
