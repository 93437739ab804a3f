/*
** The one export macro of libvyrend.so. The library is built with hidden
** visibility; only what carries VYR_EXPORT is reachable from outside.
** VYR_EXTERN_C gives flat functions C linkage so C callers and dlsym find
** them by their plain names.
*/
#pragma once

#define VYR_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define VYR_EXTERN_C extern "C"
#define VYR_BEGIN_C extern "C" {
#define VYR_END_C }
#else
#define VYR_EXTERN_C
#define VYR_BEGIN_C
#define VYR_END_C
#endif
