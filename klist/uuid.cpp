// Name-based UUIDs, hashed with OpenSSL's SHA-1.
#include "klist/uuid.h"

#include <cstdlib>

#include <openssl/evp.h>

uuid_bytes uuid_v5(const uuid_bytes& ns, std::string_view name) {
    unsigned char sha[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) && EVP_DigestUpdate(ctx, ns.data(), ns.size()) &&
              EVP_DigestUpdate(ctx, name.data(), name.size()) && EVP_DigestFinal_ex(ctx, sha, &len) && len >= 16;
    EVP_MD_CTX_free(ctx);
    if (!ok) std::abort();  // SHA-1 is always there: only a broken library fails here
    uuid_bytes u;
    for (size_t i = 0; i < u.size(); ++i) u[i] = sha[i];
    u[6] = uint8_t((u[6] & 0x0F) | 0x50);  // version 5
    u[8] = uint8_t((u[8] & 0x3F) | 0x80);  // the variant of RFC 4122
    return u;
}

std::string uuid_text(const uuid_bytes& u) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (size_t i = 0; i < u.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[u[i] >> 4];
        s += hex[u[i] & 15];
    }
    return s;
}
