// Our declarations of the part of libcurl's interface (soname libcurl.so.4) that the
// HTTP request components use, and the table of its functions looked up at run time.
// Only types, numbers and signatures: nothing is linked.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

typedef void CURL;
typedef struct curl_mime curl_mime;
typedef struct curl_mimepart curl_mimepart;
typedef int CURLcode;
typedef int CURLoption;
typedef int64_t curl_off_t;

typedef size_t (*curl_write_callback)(char* data, size_t size, size_t count, void* user);
typedef int (*curl_xferinfo_callback)(void* user, curl_off_t downloadTotal, curl_off_t downloaded,
                                      curl_off_t uploadTotal, curl_off_t uploaded);

enum : int {
  CURLE_OK = 0,
  CURLE_UNSUPPORTED_PROTOCOL = 1,
  CURLE_FAILED_INIT = 2,
  CURLE_FILESIZE_EXCEEDED = 63,
  CURLE_UNKNOWN_OPTION = 48,
  CURL_ERROR_SIZE = 256,
  CURL_GLOBAL_DEFAULT = 3,
};

// Option numbers: the kind's base (0 long, 10000 pointer, 20000 function, 30000
// 64-bit offset) plus the option's own number.
enum : int {
  CURLOPT_WRITEDATA = 10001,
  CURLOPT_URL = 10002,
  CURLOPT_ERRORBUFFER = 10010,
  CURLOPT_WRITEFUNCTION = 20011,
  CURLOPT_TIMEOUT = 13,
  CURLOPT_NOPROGRESS = 43,
  CURLOPT_FOLLOWLOCATION = 52,
  CURLOPT_XFERINFODATA = 10057,
  CURLOPT_CONNECTTIMEOUT = 78,
  CURLOPT_NOSIGNAL = 99,
  CURLOPT_SERVER_RESPONSE_TIMEOUT = 112,
  CURLOPT_MAXFILESIZE = 114,
  CURLOPT_PROTOCOLS = 181,
  CURLOPT_REDIR_PROTOCOLS = 182,
  CURLOPT_XFERINFOFUNCTION = 20219,
  CURLOPT_MIMEPOST = 10269,
  CURLOPT_PROTOCOLS_STR = 10318,
  CURLOPT_REDIR_PROTOCOLS_STR = 10319,
};

// Protocol bits of the older protocol options.
enum : long { CURLPROTO_HTTP = 1, CURLPROTO_HTTPS = 2 };

#define CURL_ZERO_TERMINATED ((size_t)-1)

CURLcode curl_global_init(long flags);
CURL* curl_easy_init(void);
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...);
CURLcode curl_easy_perform(CURL* handle);
void curl_easy_cleanup(CURL* handle);
const char* curl_easy_strerror(CURLcode code);
curl_mime* curl_mime_init(CURL* handle);
curl_mimepart* curl_mime_addpart(curl_mime* mime);
CURLcode curl_mime_name(curl_mimepart* part, const char* name);
CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size);
void curl_mime_free(curl_mime* mime);
}

namespace qm {

struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_mime_init) mime_init = nullptr;
  decltype(&curl_mime_addpart) mime_addpart = nullptr;
  decltype(&curl_mime_name) mime_name = nullptr;
  decltype(&curl_mime_data) mime_data = nullptr;
  decltype(&curl_mime_free) mime_free = nullptr;
};

// Null when the library (or QM_CURL_LIBRARY's file) is missing or lacks a function;
// resolved and globally initialised once, with one logged line when it is off.
const CurlApi* GetCurlApi();

}  // namespace qm
