// Authenticode signing through osslsigncode, and the reading of a signature for inspect.
#include "signing/signing.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#ifdef QV_CRYPTO_AT_RUN_TIME
#include <dlfcn.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/failure.h"
#include "io/files.h"
extern char** environ;
#endif

namespace quorvel {

namespace fs = std::filesystem;

namespace {

const char* const kSigningTool = "osslsigncode";
// The longest password the signing tool reads whole from its standard input (a 4,096-byte
// buffer with its terminating zero); a longer one would be cut and then fail as a wrong one.
const size_t kMaxPasswordBytes = 4095;
const char* const kRfc3161TimeStamp = "1.3.6.1.4.1.311.3.3.1";
const size_t kOptionalHeaderChecksum = 64, kSecurityDirectory = 4;

// OpenSSL's functions, reached through this table. On Linux the library is loaded when signing or
// a signature first needs it, not when the builder starts: linked, it was loaded and relocated at
// every start (its 17,000 relocations were most of the dynamic linker's work, 1 to 1.5 ms of each
// build), though a build that signs nothing calls none of it. It stays the system's shared
// library, so that its security updates reach the builder.
// clang-format off
#define QV_CRYPTO_FUNCTIONS(X) \
    X(ASN1_GENERALIZEDTIME_print) X(ASN1_TYPE_free) X(ASN1_get_object) X(BIO_ctrl) X(BIO_free_all) \
    X(BIO_new) X(BIO_new_mem_buf) X(BIO_s_mem) X(ERR_clear_error) X(ERR_get_error) \
    X(ERR_reason_error_string) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) \
    X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) X(EVP_PKEY_free) X(EVP_get_digestbyname) X(OBJ_nid2sn) \
    X(OBJ_obj2nid) X(OBJ_obj2txt) X(OPENSSL_cleanse) X(OPENSSL_sk_free) X(OPENSSL_sk_num) \
    X(OPENSSL_sk_pop_free) X(OPENSSL_sk_value) X(OSSL_PROVIDER_load) X(PEM_read_bio_PrivateKey) \
    X(PEM_read_bio_X509) X(PKCS12_free) X(PKCS12_parse) X(PKCS12_verify_mac) X(PKCS7_free) \
    X(PKCS7_get0_signers) X(PKCS7_get_signer_info) X(PKCS7_to_TS_TST_INFO) X(PKCS7_verify) \
    X(TS_TST_INFO_free) X(TS_TST_INFO_get_time) X(X509_ATTRIBUTE_count) \
    X(X509_ATTRIBUTE_get0_object) X(X509_ATTRIBUTE_get0_type) X(X509_NAME_print_ex) X(X509_SIG_free) \
    X(X509_SIG_get0) X(X509_check_private_key) X(X509_free) X(X509_get_issuer_name) \
    X(X509_get_subject_name) X(d2i_ASN1_SEQUENCE_ANY) X(d2i_PKCS12_bio) X(d2i_PKCS7) X(d2i_X509_SIG)
// clang-format on

struct CryptoFunctions {
#define QV_CRYPTO_FIELD(name) decltype(&::name) name = nullptr;
    QV_CRYPTO_FUNCTIONS(QV_CRYPTO_FIELD)
#undef QV_CRYPTO_FIELD
};

#define QV_TEXT(x) QV_TEXT_OF(x)
#define QV_TEXT_OF(x) #x

// The table, filled at the first call. Fails, naming the library, when it cannot be loaded or
// lacks a function.
const CryptoFunctions& Crypto() {
    static const CryptoFunctions table = [] {
        CryptoFunctions t;
#ifdef QV_CRYPTO_AT_RUN_TIME
        const char* library = "libcrypto.so." QV_TEXT(OPENSSL_SHLIB_VERSION);
        void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (!handle) Fail(std::string("signing needs OpenSSL's library ") + library + ": " + dlerror());
#define QV_CRYPTO_LOAD(name)                                            \
    t.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    if (!t.name) Fail(std::string("OpenSSL's library ") + library + " lacks its function " #name);
#else
#define QV_CRYPTO_LOAD(name) t.name = &::name;
#endif
        QV_CRYPTO_FUNCTIONS(QV_CRYPTO_LOAD)
#undef QV_CRYPTO_LOAD
        return t;
    }();
    return table;
}

// A unique_ptr's deleter through a function of the table.
template <typename T, void (*CryptoFunctions::*Free)(T*)>
struct Freed {
    void operator()(T* p) const { (Crypto().*Free)(p); }
};
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Freed<BIO, &CryptoFunctions::BIO_free_all>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freed<EVP_PKEY, &CryptoFunctions::EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freed<X509, &CryptoFunctions::X509_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Freed<PKCS12, &CryptoFunctions::PKCS12_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Freed<PKCS7, &CryptoFunctions::PKCS7_free>>;
using SigPtr = std::unique_ptr<X509_SIG, Freed<X509_SIG, &CryptoFunctions::X509_SIG_free>>;
using TstPtr = std::unique_ptr<TS_TST_INFO, Freed<TS_TST_INFO, &CryptoFunctions::TS_TST_INFO_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Freed<EVP_MD_CTX, &CryptoFunctions::EVP_MD_CTX_free>>;

// OpenSSL's typed stacks, whose helpers (inline functions of its headers) would call the library
// directly.
template <typename Stack>
int Count(const Stack* s) {
    return Crypto().OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK*>(s));
}
template <typename T, typename Stack>
T* Item(const Stack* s, int i) {
    return static_cast<T*>(Crypto().OPENSSL_sk_value(reinterpret_cast<const OPENSSL_STACK*>(s), i));
}
template <typename Stack, typename T>
void PopFree(Stack* s, void (*free)(T*)) {
    Crypto().OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK*>(s), reinterpret_cast<OPENSSL_sk_freefunc>(free));
}

void FreeCertStack(STACK_OF(X509) * s) { PopFree(s, Crypto().X509_free); }
void FreeTypeStack(STACK_OF(ASN1_TYPE) * s) { PopFree(s, Crypto().ASN1_TYPE_free); }

// A read-only memory BIO over the bytes (which must outlive it).
BioPtr MemoryBio(const Bytes& b) { return BioPtr(Crypto().BIO_new_mem_buf(b.data(), static_cast<int>(b.size()))); }

// A distinguished name as one line, "CN=..., O=...", in UTF-8.
std::string NameText(const X509_NAME* name) {
    BioPtr out(Crypto().BIO_new(Crypto().BIO_s_mem()));
    Crypto().X509_NAME_print_ex(
        out.get(), name, 0, (XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
    char* data = nullptr;
    long n = Crypto().BIO_ctrl(out.get(), BIO_CTRL_INFO, 0, reinterpret_cast<char*>(&data));
    return std::string(data, static_cast<size_t>(n));
}

// OpenSSL 3 keeps the ciphers of older PKCS#12 files (RC2, 3DES) in its legacy provider.
void LoadLegacyCiphers() {
    static bool loaded = [] {
        Crypto().OSSL_PROVIDER_load(nullptr, "legacy");
        Crypto().OSSL_PROVIDER_load(nullptr, "default");
        return true;
    }();
    (void)loaded;
}

// The password: the first line of the password file, or the named variable's value, or empty
// when neither is given. Fails naming the file or the variable, never showing the password.
std::string ReadPassword(const SigningOptions& o) {
    if (!o.passwordFile.empty()) {
        Bytes b = ReadFile(fs::u8path(o.passwordFile));
        std::string text(b.begin(), b.end());
        Crypto().OPENSSL_cleanse(b.data(), b.size());
        size_t end = text.find_first_of("\r\n");
        std::string password = text.substr(0, end);
        Crypto().OPENSSL_cleanse(&text[0], text.size());
        return password;
    }
    if (!o.passwordEnv.empty()) {
        const char* value = std::getenv(o.passwordEnv.c_str());
        if (!value) Fail("--sign-password-env: the environment variable " + o.passwordEnv + " is not set");
        return value;
    }
    return std::string();
}

// Whether the user named a source of the password.
bool HasPassword(const SigningOptions& o) { return !o.passwordFile.empty() || !o.passwordEnv.empty(); }

// The message for a protected key given without a password.
std::string NeedPassword(const std::string& file) {
    return file + " is protected by a password: give --sign-password-file FILE or --sign-password-env NAME";
}

// Opens a PKCS#12 file: its key and its certificate. Fails for a file that is no PKCS#12, a wrong
// or missing password, or one without a key or certificate.
void OpenPkcs12(const SigningOptions& o, const std::string& password, KeyPtr& key, CertPtr& cert) {
    Bytes file = ReadFile(fs::u8path(o.key));
    BioPtr in = MemoryBio(file);
    Pkcs12Ptr p12(Crypto().d2i_PKCS12_bio(in.get(), nullptr));
    if (!p12)
        Fail("--sign-key: " + o.key + " is neither a PKCS#12 file nor a PEM key (a PEM key needs --sign-cert FILE)");
    if (!Crypto().PKCS12_verify_mac(p12.get(), password.c_str(), static_cast<int>(password.size())) &&
        !(password.empty() && Crypto().PKCS12_verify_mac(p12.get(), nullptr, 0)))
        Fail(HasPassword(o) ? "--sign-key: wrong password for " + o.key : NeedPassword("--sign-key: " + o.key));
    EVP_PKEY* k = nullptr;
    X509* c = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (!Crypto().PKCS12_parse(p12.get(), password.c_str(), &k, &c, &chain))
        Fail("--sign-key: cannot open " + o.key + ": " + Crypto().ERR_reason_error_string(Crypto().ERR_get_error()));
    key.reset(k);
    cert.reset(c);
    FreeCertStack(chain);
    if (!key) Fail("--sign-key: " + o.key + " holds no private key");
    if (!cert) Fail("--sign-key: " + o.key + " holds no certificate for its key");
}

// Opens a PEM private key (encrypted or not) and the first certificate of a PEM file. Fails for a
// missing or wrong password and for files that hold no such key or certificate.
void OpenPem(const SigningOptions& o, const std::string& password, KeyPtr& key, CertPtr& cert) {
    Bytes keyFile = ReadFile(fs::u8path(o.key));
    std::string text(keyFile.begin(), keyFile.end());
    bool encrypted = text.find("ENCRYPTED") != std::string::npos;
    if (encrypted && !HasPassword(o)) Fail(NeedPassword("--sign-key: " + o.key));
    BioPtr in = MemoryBio(keyFile);
    // Given as the password text itself, not through a callback, whose buffer OpenSSL makes
    // 1,024 bytes long: a longer password would read as a wrong one.
    std::string pass = password;
    key.reset(Crypto().PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, &pass[0]));
    Crypto().OPENSSL_cleanse(&pass[0], pass.size());
    if (!key)
        Fail(encrypted ? "--sign-key: wrong password for " + o.key
                       : "--sign-key: " + o.key + " is not a PEM private key");
    Bytes certFile = ReadFile(fs::u8path(o.certificate));
    BioPtr certIn = MemoryBio(certFile);
    cert.reset(Crypto().PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
    if (!cert) Fail("--sign-cert: " + o.certificate + " is not a PEM certificate");
}

// The full path of the program in the first folder of PATH that has it executable, or empty.
std::string FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
#ifndef _WIN32
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
#endif
        start = end + 1;
    }
    return std::string();
}

// Hashes the image the Authenticode way: everything before the signature except the checksum
// field and the security directory entry.
Bytes AuthenticodeDigest(const PeImage& img, const EVP_MD* md, size_t signatureOffset) {
    size_t checksum = img.optionalOffset + kOptionalHeaderChecksum;
    size_t directory = img.optionalOffset + (img.pe32plus ? 112 : 96) + kSecurityDirectory * 8;
    MdCtxPtr ctx(Crypto().EVP_MD_CTX_new());
    Crypto().EVP_DigestInit_ex(ctx.get(), md, nullptr);
    const uint8_t* f = img.file.data();
    Crypto().EVP_DigestUpdate(ctx.get(), f, checksum);
    Crypto().EVP_DigestUpdate(ctx.get(), f + checksum + 4, directory - checksum - 4);
    Crypto().EVP_DigestUpdate(ctx.get(), f + directory + 8, signatureOffset - directory - 8);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    Crypto().EVP_DigestFinal_ex(ctx.get(), out.data(), &n);
    out.resize(n);
    return out;
}

// The bytes as lower-case hex digits.
std::string Hex(const unsigned char* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The time of an RFC 3161 time stamp in the signer's unsigned attributes, or empty.
std::string TimeStampText(PKCS7_SIGNER_INFO* si) {
    STACK_OF(X509_ATTRIBUTE)* attributes = si->unauth_attr;
    for (int i = 0; i < Count(attributes); ++i) {
        X509_ATTRIBUTE* a = Item<X509_ATTRIBUTE>(attributes, i);
        char oid[80];
        Crypto().OBJ_obj2txt(oid, sizeof oid, Crypto().X509_ATTRIBUTE_get0_object(a), 1);
        if (std::strcmp(oid, kRfc3161TimeStamp) != 0 || Crypto().X509_ATTRIBUTE_count(a) < 1) continue;
        ASN1_TYPE* value = Crypto().X509_ATTRIBUTE_get0_type(a, 0);
        if (!value || value->type != V_ASN1_SEQUENCE) return "present, unreadable";
        const unsigned char* p = value->value.sequence->data;
        Pkcs7Ptr token(Crypto().d2i_PKCS7(nullptr, &p, value->value.sequence->length));
        TstPtr info(token ? Crypto().PKCS7_to_TS_TST_INFO(token.get()) : nullptr);
        if (!info) return "present, unreadable";
        BioPtr out(Crypto().BIO_new(Crypto().BIO_s_mem()));
        Crypto().ASN1_GENERALIZEDTIME_print(out.get(), Crypto().TS_TST_INFO_get_time(info.get()));
        char* data = nullptr;
        long n = Crypto().BIO_ctrl(out.get(), BIO_CTRL_INFO, 0, reinterpret_cast<char*>(&data));
        return std::string(data, static_cast<size_t>(n));
    }
    return std::string();
}

// What PrintSignature shows, or throws Failure with the reason the signature cannot be read.
void DescribeSignature(const PeImage& img) {
    size_t directory = img.optionalOffset + (img.pe32plus ? 112 : 96) + kSecurityDirectory * 8;
    uint32_t offset = Read32(img.file, directory, "the security directory");
    uint32_t size = Read32(img.file, directory + 4, "the security directory");
    if (offset < directory + 8 || offset > img.file.size() || img.file.size() - offset < size || size < 8)
        Fail("the certificate table lies outside the file");
    uint32_t length = Read32(img.file, offset, "the certificate table");
    uint16_t type = Read16(img.file, offset + 6, "the certificate table");
    if (type != 2) Fail("the certificate is not a PKCS#7 signature (type " + std::to_string(type) + ")");
    if (length < 8 || length > size) Fail("the certificate entry is longer than its table");
    const unsigned char* p = img.file.data() + offset + 8;
    Pkcs7Ptr p7(Crypto().d2i_PKCS7(nullptr, &p, length - 8));
    if (!p7 || Crypto().OBJ_obj2nid(p7->type) != NID_pkcs7_signed || !p7->d.sign->contents ||
        !p7->d.sign->contents->d.other || p7->d.sign->contents->d.other->type != V_ASN1_SEQUENCE)
        Fail("the signature is not a signed Authenticode structure");
    ASN1_STRING* content = p7->d.sign->contents->d.other->value.sequence;

    // The content is SEQUENCE { data, DigestInfo }: the digest the signer saw.
    const unsigned char* q = content->data;
    std::unique_ptr<STACK_OF(ASN1_TYPE), Deleter<STACK_OF(ASN1_TYPE), FreeTypeStack>> parts(
        Crypto().d2i_ASN1_SEQUENCE_ANY(nullptr, &q, content->length));
    if (!parts || Count(parts.get()) < 2 || Item<ASN1_TYPE>(parts.get(), 1)->type != V_ASN1_SEQUENCE)
        Fail("the signed content holds no digest");
    ASN1_STRING* digestInfo = Item<ASN1_TYPE>(parts.get(), 1)->value.sequence;
    const unsigned char* r = digestInfo->data;
    SigPtr sig(Crypto().d2i_X509_SIG(nullptr, &r, digestInfo->length));
    if (!sig) Fail("the signed digest is damaged");
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* signedDigest = nullptr;
    Crypto().X509_SIG_get0(sig.get(), &algorithm, &signedDigest);
    const EVP_MD* md = Crypto().EVP_get_digestbyname(Crypto().OBJ_nid2sn(Crypto().OBJ_obj2nid(algorithm->algorithm)));
    char algorithmName[80];
    Crypto().OBJ_obj2txt(algorithmName, sizeof algorithmName, algorithm->algorithm, 0);

    STACK_OF(X509)* signers = Crypto().PKCS7_get0_signers(p7.get(), nullptr, 0);
    X509* signer = signers && Count(signers) > 0 ? Item<X509>(signers, 0) : nullptr;
    std::cout << "  Signer              "
              << (signer ? NameText(Crypto().X509_get_subject_name(signer)) : "(certificate missing)") << "\n";
    if (signer) std::cout << "  Issuer              " << NameText(Crypto().X509_get_issuer_name(signer)) << "\n";
    std::cout << "  Digest              " << algorithmName << " "
              << Hex(signedDigest->data, static_cast<size_t>(signedDigest->length));
    if (!md) {
        std::cout << " (an algorithm this tool cannot compute)\n";
    } else {
        Bytes actual = AuthenticodeDigest(img, md, offset);
        bool match = actual.size() == static_cast<size_t>(signedDigest->length) &&
                     std::memcmp(actual.data(), signedDigest->data, actual.size()) == 0;
        std::cout << (match ? " (matches the image)\n" : " (does NOT match the image: it was changed after signing)\n");
    }

    // The signature covers the content without its own SEQUENCE header.
    const unsigned char* body = content->data;
    long bodyLength = 0;
    int tag = 0, cls = 0;
    bool verified = false;
    if (!(Crypto().ASN1_get_object(&body, &bodyLength, &tag, &cls, content->length) & 0x80)) {
        BioPtr in(Crypto().BIO_new_mem_buf(body, static_cast<int>(bodyLength)));
        verified =
            Crypto().PKCS7_verify(p7.get(), nullptr, nullptr, in.get(), nullptr, PKCS7_NOVERIFY | PKCS7_BINARY) == 1;
    }
    Crypto().ERR_clear_error();
    Crypto().OPENSSL_sk_free(reinterpret_cast<OPENSSL_STACK*>(signers));
    std::cout << "  Signature           "
              << (verified ? "verifies with the signer's key" : "does NOT verify with the signer's key")
              << " (the certificate chain is not checked)\n";
    PKCS7_SIGNER_INFO* si = Item<PKCS7_SIGNER_INFO>(Crypto().PKCS7_get_signer_info(p7.get()), 0);
    std::string stamp = si ? TimeStampText(si) : std::string();
    std::cout << "  Time stamp          " << (stamp.empty() ? "(none)" : stamp) << "\n";
}

#ifndef _WIN32
// A private temporary folder, removed with this object.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-sign-XXXXXX").string();
        if (!mkdtemp(&pattern[0]))
            Fail(std::string("cannot make a temporary folder for signing: ") + std::strerror(errno));
        path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The environment for the tool: this process's, without the variable that holds the password
// (none when hidden is empty), so that the password reaches it only through its pipe.
std::vector<char*> ToolEnvironment(const std::string& hidden) {
    std::vector<char*> out;
    for (char** entry = environ; *entry; ++entry)
        if (hidden.empty() || std::strncmp(*entry, hidden.c_str(), hidden.size()) != 0 ||
            (*entry)[hidden.size()] != '=')
            out.push_back(*entry);
    out.push_back(nullptr);
    return out;
}

// Writes the whole text into the pipe, whose reader is already running. Stops without a signal
// when the reader has gone (it failed before reading; its exit code tells why).
void WriteToPipe(int fd, const std::string& text) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    for (size_t at = 0; at < text.size();) {
        ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

// Runs the tool with the password on its standard input (written once the tool runs, so that a
// password of any length goes through the pipe without waiting on a reader that is not there yet)
// and its output into `log`; the variable `hiddenVariable` is kept out of its environment.
// Returns its exit code, -1 when it cannot start.
int RunWithPassword(const std::vector<std::string>& argv, const std::string& password, bool sendPassword,
                    const std::string& hiddenVariable, const fs::path& log) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> environment = ToolEnvironment(hiddenVariable);
    pid_t pid;
    int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (started == 0 && sendPassword) WriteToPipe(fds[1], password);
    close(fds[1]);
    if (started != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace

PreparedSigning::~PreparedSigning() {
    if (!password.empty()) Crypto().OPENSSL_cleanse(&password[0], password.size());
}

void PrepareSigning(const SigningOptions& o, PreparedSigning& out) {
    if (o.key.empty()) FailUsage("signing needs --sign-key FILE (a PKCS#12 file, or a PEM key with --sign-cert FILE)");
    if (!o.passwordFile.empty() && !o.passwordEnv.empty())
        FailUsage("give the password one way: --sign-password-file or --sign-password-env, not both");
#ifdef _WIN32
    Fail("signing runs on Linux and macOS build machines, where the signing tool " + std::string(kSigningTool) +
         " is at hand");
#else
    LoadLegacyCiphers();
    out.options = o;
    out.password = ReadPassword(o);
    if (out.password.size() > kMaxPasswordBytes || out.password.find('\0') != std::string::npos)
        Fail(std::string(o.passwordFile.empty() ? "--sign-password-env " + o.passwordEnv
                                                : "--sign-password-file " + o.passwordFile) +
             ": the password is " + std::to_string(out.password.size()) + " bytes long" +
             (out.password.find('\0') != std::string::npos ? " and holds a zero byte" : "") + "; the signing tool " +
             kSigningTool + " takes a password of at most " + std::to_string(kMaxPasswordBytes) +
             " bytes and no zero byte");
    out.pkcs12 = o.certificate.empty();
    KeyPtr key;
    CertPtr cert;
    if (out.pkcs12) {
        Bytes head = ReadFile(fs::u8path(o.key));
        if (std::string(head.begin(), head.end()).find("-----BEGIN") != std::string::npos &&
            std::string(head.begin(), head.end()).find("PRIVATE KEY") != std::string::npos)
            FailUsage("--sign-key " + o.key + " is a PEM key: give its certificate with --sign-cert FILE");
        OpenPkcs12(o, out.password, key, cert);
    } else {
        OpenPem(o, out.password, key, cert);
    }
    Crypto().ERR_clear_error();
    if (Crypto().X509_check_private_key(cert.get(), key.get()) != 1) {
        Crypto().ERR_clear_error();
        Fail("the certificate " + (out.pkcs12 ? "in " + o.key : o.certificate) + " (" +
             NameText(Crypto().X509_get_subject_name(cert.get())) + ") does not belong to the key in " + o.key);
    }
    out.signer = NameText(Crypto().X509_get_subject_name(cert.get()));
    if (FindOnPath(kSigningTool).empty())
        Fail(std::string("signing needs the program ") + kSigningTool + " on PATH (Debian: apt-get install " +
             kSigningTool + ")");
#endif
}

Bytes SignImage(const Bytes& image, const PreparedSigning& s, const std::string& description) {
#ifdef _WIN32
    (void)image, (void)s, (void)description;
    Fail("signing is not available on this build machine");
#else
    TempFolder temp;
    fs::path unsignedPath = temp.path / "unsigned.exe", signedPath = temp.path / "signed.exe", log = temp.path / "log";
    WriteFileAtomically(unsignedPath, image, false);
    const SigningOptions& o = s.options;
    std::vector<std::string> argv = {FindOnPath(kSigningTool), "sign", "-h", "sha256"};
    if (s.pkcs12) {
        argv.insert(argv.end(), {"-pkcs12", o.key});
    } else {
        argv.insert(argv.end(), {"-certs", o.certificate, "-key", o.key});
    }
    bool sendPassword = HasPassword(o);
    if (sendPassword) argv.insert(argv.end(), {"-readpass", "-"});
    if (!description.empty()) argv.insert(argv.end(), {"-n", description});
    if (!o.timestampUrl.empty()) argv.insert(argv.end(), {"-ts", o.timestampUrl});
    argv.insert(argv.end(), {"-in", unsignedPath.string(), "-out", signedPath.string()});
    int code = RunWithPassword(argv, s.password, sendPassword, o.passwordEnv, log);
    if (code != 0) {
        std::string said;
        std::error_code ec;
        if (fs::exists(log, ec)) {
            Bytes b = ReadFile(log);
            said.assign(b.begin(), b.end());
        }
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        said.erase(0, said.find_first_not_of("\r\n"));
        Fail(std::string("signing failed: ") + kSigningTool +
             (code < 0 ? " could not run" : " ended with code " + std::to_string(code)) +
             (said.empty() ? std::string() : ":\n" + said));
    }
    return ReadFile(signedPath);
#endif
}

void PrintSignature(const PeImage& img) {
    if (!img.isSigned) return;
    Crypto();  // a library that cannot be loaded is told as such, not as a damaged signature
    std::cout << "Signature:\n";
    try {
        DescribeSignature(img);
    } catch (const Failure& f) {
        std::cout << "  damaged: " << f.what() << "\n";
    }
    Crypto().ERR_clear_error();
}

}  // namespace quorvel
