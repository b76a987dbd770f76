// libcurl, loaded when the first message is sent rather than when the
// program starts: it brings some thirty libraries of its own (TLS, Kerberos,
// LDAP, SSH), whose loading would otherwise delay every start of a program
// that mostly never sends mail.
#pragma once

#include <curl/curl.h>

#include <string>

namespace belvane {

// The handful of libcurl's functions the SMTP client calls, resolved from
// the library once loaded. The library stays loaded for the life of the
// process: libcurl's global set-up may run only once per process.
class TCurlLibrary {
 public:
  // Loads the named library (libcurl.so.4 for the program) and runs its
  // global set-up; raises EMailError naming the library and the loader's
  // reason when it is missing or lacks a function.
  explicit TCurlLibrary(const std::string& fileName);
  TCurlLibrary(const TCurlLibrary&) = delete;
  TCurlLibrary& operator=(const TCurlLibrary&) = delete;

  // The program's one instance, loaded on the first call.
  static const TCurlLibrary& Instance();

  CURL* (*EasyInit)() = nullptr;
  CURLcode (*EasySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*EasyPerform)(CURL*) = nullptr;
  // Says what a handle uses, such as the certificate authorities' bundle it
  // reads when none is set (CURLINFO_CAINFO).
  CURLcode (*EasyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*EasyCleanup)(CURL*) = nullptr;
  const char* (*EasyStrerror)(CURLcode) = nullptr;
  curl_slist* (*SlistAppend)(curl_slist*, const char*) = nullptr;
  void (*SlistFreeAll)(curl_slist*) = nullptr;

 private:
  template <typename TFunction>
  void Resolve(TFunction& function, const char* name);

  void* FHandle = nullptr;
  std::string FFileName;
};

}  // namespace belvane
