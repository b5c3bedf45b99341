// The launch core: the process-wide record of the running application, the launch sequence, the
// executable's resources and its own path, and the pure reader of the TARGET_VERSION layout
// (format.h). Everything but ReadTargetVersion and ImageFileOffset needs the Windows API and is in
// the launcher only.
#pragma once

#include "format.h"
#include "text.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include "runtime/jni_interface.h"
#endif

// The exit codes that are no message: a run that ended normally (or was stopped by the SHARE or
// SINGLE gate) and a main that threw (its exception is shown, with no message of the table).
enum { EXIT_NORMAL = 0, EXIT_MAIN_THREW = 1 };

// The packed minimum and its display text; 0 when the resource holds fewer than four bytes.
int ReadTargetVersion(const unsigned char* data, uint32_t size, uint32_t* version, char* displayText, size_t capacity);

// Where the size bytes at address of the loaded image that begins at image lie in its file, from
// the image's own section headers; 0 when no section's raw data holds them all
// (image_file_offset.cpp).
uint32_t ImageFileOffset(const unsigned char* image, const unsigned char* address, uint32_t size);

#ifdef _WIN32
// What the first main call and every delivery of a forwarded command line share.
struct LauncherStateRecord {
    JavaVM* vm;                 // set by CreateJavaVm, cleared by DestroyVm
    JNIEnv* mainEnv;            // the main thread's environment; cleared by its DetachFromVm
    jclass mainClass;           // a global reference, so that delivery threads may use it
    jmethodID mainMethod;       // static main([Ljava/lang/String;)V of mainClass
    jobject mainContextLoader;  // global reference to the loader that defined mainClass, or null
    // The splash library's SplashClose while a splash may be on the screen, else null.
    void(__cdecl* splashClose)(void);
};
extern LauncherStateRecord LauncherState;

extern "C" void __stdcall LauncherEntry(void);
int RunLaunchSequence(int argumentCount, wchar_t** arguments);  // UTF-16, null-ended
// The executable's full path into PATH_CAPACITY bytes, always terminated; its length. *complete
// (when not null) is 1 when the whole path fit, 0 when it was cut or is unknown.
size_t ReadExecutablePath(char* buffer, int* complete);
// The path in the ANSI code page into PATH_CAPACITY bytes, so that it names the same file: as it
// is when the code page spells every character, else in its short form (which the system makes
// of names in other scripts). 1 when it names the file; 0 when not even the short form can be
// spelled (the buffer then holds the path with default characters, fit to show but not to open).
int AnsiPathOf(const wchar_t* path, char* buffer);

// Texts for the boxes and the console (text_conversion.cpp), each a new UTF-16 text on the heap.
WideChar* NewWideFromBytes(const char* text, int utf8First);  // UTF-8 when valid and asked, else ANSI
WideChar* NewExecutableFileName(void);                        // the caption of every box
// Closes the splash, once, when one was shown (before a box, which it would otherwise cover).
void CloseSplash(void);
// The executable's folder and its file name without the extension (user_folder.cpp).
int ExecutableFolderAndBaseName(char* folder, char* baseName);
// The application's own folder in the user's local application data, LOCALAPPDATA\NAME, in
// PATH_CAPACITY bytes: where the log goes when its folder cannot be written, and where a user's
// VM options file lies. 0 (empty) when it cannot be told.
int UserDataFolder(char* buffer);

// Before a box that comes ahead of the launch's own choice of the display scaling: the system's
// scale (display_scaling.cpp).
void ChooseScalingForBox(void);

uint32_t GetResourceSize(const char* name);
unsigned char* GetResourceData(const char* name);
char* GetResourceText(const char* name);  // terminated text, or null when absent or empty

void JNICALL UncaughtExceptionNative(JNIEnv* env, jclass owner, jstring message, jstring stackTrace);
#endif
