/*
 * Builds EC P-256 certificates with OpenSSL for tests: make fills a version 3 certificate from a
 * Spec, signs it with the issuer's key or its own, and returns certificate and key as PEM. An
 * issuer is taken as PEM and parsed back, so a chain is built by passing one result into the next
 * call.
 */
#include "support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>

namespace benchloft::testing {
namespace {

// Lets unique_ptr free OpenSSL objects through their own free functions.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* value) const { Free(value); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

std::string pemOf(const std::function<int(BIO*)>& writer) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || writer(bio.get()) != 1) throw std::runtime_error("cannot write PEM");
  char* data = nullptr;
  // The pointer refers into the BIO's buffer, so the text is copied into the string before the BIO
  // is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

Key readKey(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Cert readCert(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// The issuer in the context is what the authority key identifier is read from. X509_add_ext keeps
// its own copy, so the extension is freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) throw std::runtime_error("bad extension " + value);
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

}  // namespace

TestCertificate TestCertificate::make(const Spec& spec, const TestCertificate* issuer) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("cannot make a key");
  Cert certificate(X509_new());
  // Versions count from zero, so 2 means X.509 v3.
  X509_set_version(certificate.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial a positive DER integer.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  // Offsets are seconds from now: the default validFrom of -3600 starts validity an hour ago.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()),
                  static_cast<long>(spec.validFrom.count()));
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()),
                  static_cast<long>(spec.validUntil.count()));
  // A fixed end time, such as "99991231235959Z", replaces the relative one set just before.
  if (!spec.notAfterText.empty() && ASN1_TIME_set_string_X509(X509_getm_notAfter(certificate.get()),
                                                              spec.notAfterText.c_str()) != 1)
    throw std::runtime_error("bad time " + spec.notAfterText);
  X509_set_pubkey(certificate.get(), key.get());

  X509_NAME* name = X509_get_subject_name(certificate.get());
  // Empty values add no entry, so an empty commonName leaves the subject without CN.
  const auto addEntry = [&](const char* field, const std::string& value) {
    if (value.empty()) return;
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
  };
  addEntry("O", spec.organization);
  addEntry("CN", spec.commonName);

  Cert issuerCert;
  Key issuerKey;
  if (issuer != nullptr) {
    issuerCert = readCert(issuer->certificatePem);
    issuerKey = readKey(issuer->keyPem);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuerCert.get()));
  } else {
    // Self-signed: the issuer name is the certificate's own subject.
    X509_set_issuer_name(certificate.get(), name);
  }
  // The issuer certificate when there is one, else the certificate itself.
  X509* signer = issuerCert ? issuerCert.get() : certificate.get();
  if (spec.isAuthority) {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
  // A self-signed certificate gets no authority key identifier.
  if (issuer != nullptr) {
    addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  std::string names;
  const auto addNames = [&](const char* kind, const std::vector<std::string>& values) {
    for (const auto& value : values) {
      if (!names.empty()) names += ",";
      names += std::string(kind) + ":" + value;
    }
  };
  addNames("DNS", spec.dnsNames);
  addNames("IP", spec.ipAddresses);
  addNames("email", spec.emails);
  addNames("URI", spec.uris);
  if (!names.empty()) addExtension(certificate.get(), signer, NID_subject_alt_name, names);

  // The issuer's key signs when given; keyPem still holds the new certificate's own key.
  EVP_PKEY* signingKey = issuerKey ? issuerKey.get() : key.get();
  if (X509_sign(certificate.get(), signingKey, EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign");
  }
  TestCertificate result;
  result.certificatePem =
      pemOf([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); });
  result.keyPem = pemOf([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return result;
}

// Truncates the file and writes the texts back to back, with nothing added between them.
void TestCertificate::write(const std::filesystem::path& file,
                            const std::vector<std::string>& pems) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const auto& pem : pems) out << pem;
}

}  // namespace benchloft::testing
