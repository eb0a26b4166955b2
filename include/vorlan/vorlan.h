/*
 * Vorlan optimizer: the public C interface.
 *
 * Every function is declared with C linkage; the header compiles as C99 and
 * as C++.
 */
#ifndef VORLAN_VORLAN_H
#define VORLAN_VORLAN_H

#if defined(__GNUC__) || defined(__clang__)
#define VN_API __attribute__((visibility("default")))
#else
#define VN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version code of the library: 150. */
VN_API int vn_version_code(void);

#ifdef __cplusplus
}
#endif

#endif /* VORLAN_VORLAN_H */
