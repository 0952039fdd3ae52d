// Extra certificate authorities for HTTPS requests (INKCLASH_CA_FILE), on top
// of what the system trusts. Each TLS library takes them its own way, so there
// is one implementation per platform (tls_trust_posix.cpp, tls_trust_windows.cpp).
#pragma once

#include <curl/curl.h>

#include <string>

// Makes the request `curl` also trust the PEM certificates in `*pem_file`.
// `pem_file` must stay alive until the request is done. Verification of the
// peer and its host name stays on; an unreadable file adds nothing.
void trust_extra_ca_file(CURL* curl, const std::string* pem_file);
