// With OpenSSL the extra certificates are added to the store curl has already
// filled with the system's, so both are trusted.
#include "platform/tls_trust.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

CURLcode add_extra_cas(CURL*, void* ssl_ctx, void* user) {
    const auto* path = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (!store || !path || path->empty()) return CURLE_OK;
    BIO* bio = BIO_new_file(path->c_str(), "r");
    if (!bio) return CURLE_OK;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);  // a duplicate is harmless
        X509_free(cert);
    }
    BIO_free(bio);
    return CURLE_OK;
}

}  // namespace

void trust_extra_ca_file(CURL* curl, const std::string* pem_file) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_cas);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, pem_file);
}
