// How the platform library exports its calls, for C and C++ alike.
#pragma once

// Every call of the library's headers is exported under its plain name.
#define QLP_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define QLP_EXTERN_C extern "C"
#define QLP_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define QLP_EXTERN_C
#define QLP_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

// The calling conventions a Win32 or OpenGL program names. x86-64 has one
// convention for every call, so they are empty; a program keeps writing them.
#ifndef WINAPI
#define WINAPI
#endif
#ifndef APIENTRY
#define APIENTRY
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
// How the system OpenGL library's calls are declared: exported by it.
#ifndef WINGDIAPI
#define WINGDIAPI QLP_API
#endif
