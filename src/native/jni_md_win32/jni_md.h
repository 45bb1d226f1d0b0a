/* The machine-dependent part of the JNI header for 64-bit Windows, used with
 * a JDK's platform-independent jni.h when the library is cross-built from a
 * JDK for another system: calling convention, export attribute and the
 * widths of jint, jlong and jbyte as a Windows JVM defines them (jint is a
 * 32-bit long there). */
#ifndef ORVANE_JNI_MD_WIN32_H
#define ORVANE_JNI_MD_WIN32_H
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif
#endif
