#pragma once

/* Checks of the C interface, written in C11 and driven by tst_capi. Each returns 0 when all
 * its checks hold, else the number of the first failed check; failures are described in the
 * message buffer. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int capi_download_one(const char *url, const char *savePath, const char *md5, uint64_t size, char *message,
                      int messageSize);
int capi_null_callbacks(void);
int capi_error_string_buffers(void);
int capi_translate_retry(void);
int capi_log_silenced(const char *url, const char *savePath, uint64_t size);

#ifdef __cplusplus
}
#endif
