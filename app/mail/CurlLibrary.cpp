/*
 * Opens libcurl at run time and fills the function pointers through which callers use it. The
 * constructor opens the library, resolves each function and then runs the global set-up, so an
 * instance that exists is ready for use; a failure at any step raises EMailError instead.
 */
#include "app/mail/CurlLibrary.h"

#include <dlfcn.h>

#include "app/mail/MailError.h"

namespace belvane {
namespace {

// dlerror clears the message it returns, so it is read once per failure. It may return null, which
// must not reach std::string.
std::string LoaderReason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

TCurlLibrary::TCurlLibrary(const std::string& fileName) : FFileName(fileName) {
  // Never unloaded: libcurl's global state must outlive every handle.
  FHandle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (FHandle == nullptr) {
    throw EMailError("The mail connection could not be set up: " + fileName + " could not be loaded (" +
                     LoaderReason() + ").");
  }
  // Needed only during construction, so it is no member.
  CURLcode (*globalInit)(long) = nullptr;
  Resolve(globalInit, "curl_global_init");
  Resolve(EasyInit, "curl_easy_init");
  Resolve(EasySetopt, "curl_easy_setopt");
  Resolve(EasyPerform, "curl_easy_perform");
  Resolve(EasyGetinfo, "curl_easy_getinfo");
  Resolve(EasyCleanup, "curl_easy_cleanup");
  Resolve(EasyStrerror, "curl_easy_strerror");
  Resolve(SlistAppend, "curl_slist_append");
  Resolve(SlistFreeAll, "curl_slist_free_all");
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    throw EMailError("The mail connection could not be set up: " + fileName + " did not start.");
}

const TCurlLibrary& TCurlLibrary::Instance() {
  // A failed load raises out of the initialisation, so the next message
  // tries again.
  static const TCurlLibrary library("libcurl.so.4");
  return library;
}

template <typename TFunction>
void TCurlLibrary::Resolve(TFunction& function, const char* name) {
  ::dlerror();
  void* address = ::dlsym(FHandle, name);
  // The dlerror call before the lookup discards older messages, so the reason given belongs to
  // this name.
  if (address == nullptr) {
    throw EMailError("The mail connection could not be set up: " + FFileName + " has no " + name + " (" +
                     LoaderReason() + ").");
  }
  function = reinterpret_cast<TFunction>(address);
}

}  // namespace belvane
