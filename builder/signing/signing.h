// Authenticode signing of a finished executable, and the reading of such a signature.
//
// The signature itself is made by osslsigncode, run without a shell: it is an established signing
// tool that builds the Authenticode structures, the PE hash and the time-stamp requests, which
// OpenSSL's library leaves to its user. OpenSSL's library is used here only to check the key and
// the certificate before any work (a wrong password or a certificate of another key is told
// plainly, not as the signing tool's error) and to read a signature back for `quorvel inspect`.
#pragma once

#include <string>

#include "formats/pe_image.h"
#include "io/byte_order.h"

namespace quorvel {

struct SigningOptions {
    std::string key;           // PKCS#12 file (key and certificate), or a PEM private key
    std::string certificate;   // PEM certificate (with more certificates of the chain behind it)
    std::string passwordFile;  // file whose first line is the password
    std::string passwordEnv;   // name of the environment variable that holds the password
    std::string timestampUrl;  // RFC 3161 time-stamp server, optional
    bool Wanted() const {
        return !key.empty() || !certificate.empty() || !passwordFile.empty() || !passwordEnv.empty() ||
               !timestampUrl.empty();
    }
};

// Everything the signing needs, checked: the key opens with the password and belongs to the
// certificate. The password is wiped when this goes away.
struct PreparedSigning {
    SigningOptions options;
    bool pkcs12 = false;
    std::string password;
    std::string signer;  // the certificate's subject, for the success line
    ~PreparedSigning();
};

// Checks the signing options, reads the password and opens the key with it. Fails (bad input)
// with a message that names the file at fault and never shows the password: no key, a PEM key
// without a certificate, an unreadable file, no or a wrong password, a certificate that does not
// belong to the key, no signing tool.
void PrepareSigning(const SigningOptions& options, PreparedSigning& out);

// Signs the image (SHA-256, the description shown by the system's prompt) and returns the signed
// bytes, checksum included. Works in a private temporary folder that is removed again; the
// password reaches the tool through a pipe. Fails with the tool's own words.
Bytes SignImage(const Bytes& image, const PreparedSigning& signing, const std::string& description);

// Prints the signature of a signed image: signer, issuer, digest algorithm, whether the digest in
// the signature matches the image as it is, whether the signature over it verifies with the
// signer's key, and a time stamp when there is one. Never fails on a damaged signature: it says
// so.
void PrintSignature(const PeImage& image);

}  // namespace quorvel
