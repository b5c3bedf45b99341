// What the VM prints through the "vfprintf" hook of the invocation interface. During VM creation
// the text is kept (bounded) for the failure box; at all times it is also printed where the VM
// meant it to go, through the VM library's own C library (to the standard error handle when that
// library is not known). The hook stays installed for the VM's life and may be called from any
// thread: it never blocks, never writes past its buffers, and drops what it cannot keep.
#include <stdio.h>
#include "runtime/runtime_internal.h"

enum { PRINT_PIECE_CAPACITY = 1024 };

static char vmOutput[VM_OUTPUT_CAPACITY];
static volatile LONG vmOutputCapturing;
static volatile LONG vmOutputBusy;  // 1 while one thread appends to vmOutput

// The C library that the VM library prints with, found from its imports, so that a print
// the hook has seen still reaches the stream the VM meant (its console, its log file).
typedef int(__cdecl* UniversalPrint)(unsigned long long options, void* stream, const char* format, void* locale,
                                     va_list arguments);
typedef int(__cdecl* ClassicPrint)(void* stream, const char* format, va_list arguments);
typedef int(__cdecl* UniversalFormat)(unsigned long long options, char* buffer, size_t count, const char* format,
                                      void* locale, va_list arguments);
typedef int(__cdecl* ClassicFormat)(char* buffer, size_t count, const char* format, va_list arguments);
static UniversalPrint universalPrint;
static ClassicPrint classicPrint;
// The same library's formatter, so that the kept text understands every conversion the VM uses.
static UniversalFormat universalFormat;
static ClassicFormat classicFormat;
enum { UNIVERSAL_STANDARD_SNPRINTF = 2 };  // cut, terminate, give the full length

// Looks through the import directory of the loaded VM library for its C library.
static void FindVmPrinter(HMODULE vmLibrary) {
    universalPrint = nullptr;
    classicPrint = nullptr;
    universalFormat = nullptr;
    classicFormat = nullptr;
    const unsigned char* base = (const unsigned char*)vmLibrary;
    if (!base || ((const IMAGE_DOS_HEADER*)base)->e_magic != IMAGE_DOS_SIGNATURE) return;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return;
    const IMAGE_DATA_DIRECTORY* imports = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports->VirtualAddress) return;
    for (const IMAGE_IMPORT_DESCRIPTOR* entry = (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports->VirtualAddress);
         entry->Name; ++entry) {
        const char* name = (const char*)(base + entry->Name);
        if (EqualsIgnoreCase(name, "ucrtbase.dll") || EqualsIgnoreCase(name, "api-ms-win-crt-stdio-l1-1-0.dll")) {
            HMODULE universal = GetModuleHandleA("ucrtbase.dll");
            if (universal) {
                universalPrint = (UniversalPrint)(void*)GetProcAddress(universal, "__stdio_common_vfprintf");
                universalFormat = (UniversalFormat)(void*)GetProcAddress(universal, "__stdio_common_vsprintf");
            }
            if (universalPrint && universalFormat) return;
            universalPrint = nullptr;
            universalFormat = nullptr;
        }
        static const char* const classic[] = {"msvcr120.dll", "msvcr110.dll", "msvcr100.dll", "msvcr90.dll",
                                              "msvcr80.dll",  "msvcr71.dll",  "msvcrt.dll"};
        for (size_t i = 0; i < sizeof classic / sizeof classic[0]; ++i)
            if (EqualsIgnoreCase(name, classic[i])) {
                HMODULE library = GetModuleHandleA(classic[i]);
                if (library) {
                    classicPrint = (ClassicPrint)(void*)GetProcAddress(library, "vfprintf");
                    classicFormat = (ClassicFormat)(void*)GetProcAddress(library, "_vsnprintf");
                }
                if (classicPrint && classicFormat) return;
                classicPrint = nullptr;
                classicFormat = nullptr;
            }
    }
}

// Starts keeping what the VM library prints, with an empty text.
void BeginVmOutputCapture(HMODULE vmLibrary) {
    FindVmPrinter(vmLibrary);
    while (InterlockedExchange(&vmOutputBusy, 1)) Sleep(0);
    vmOutput[0] = 0;
    InterlockedExchange(&vmOutputCapturing, 1);
    InterlockedExchange(&vmOutputBusy, 0);
}

// Stops keeping what the VM prints; waits for a thread that is appending right now.
void EndVmOutputCapture(void) {
    InterlockedExchange(&vmOutputCapturing, 0);
    while (InterlockedExchange(&vmOutputBusy, 1)) Sleep(0);
    InterlockedExchange(&vmOutputBusy, 0);
}

// Forgets what the VM printed before (a creation that is about to start).
void ClearVmOutput(void) {
    while (InterlockedExchange(&vmOutputBusy, 1)) Sleep(0);
    vmOutput[0] = 0;
    InterlockedExchange(&vmOutputBusy, 0);
}

// The "exit" and "abort" hooks: a VM that ends the process while it is being created (a runtime
// that cannot start, a security manager on Java 24 and later) would otherwise vanish without a
// word. Shows ERROR_VM_UNKNOWN's message with what the VM printed, once; the VM then ends the process with its own
// status. Outside creation (System.exit) they only give a finished dump of the class cache its
// name, as the launcher's clean-up does after DestroyJavaVM.
static volatile LONG vmExitShown;
void JNICALL VmExitDuringCreation(jint status) {
    PublishClassArchive();
    if (!vmOutputCapturing || InterlockedExchange(&vmExitShown, 1)) return;
    EndVmOutputCapture();
    ShowVmCreationFailure(ERROR_VM_UNKNOWN, 0);
}
void JNICALL VmAbortDuringCreation(void) { VmExitDuringCreation(1); }

// Shows the message of the code (a failed VM creation) and, below an empty line, the
// launcher's own explanation of the refusal (a message code, 0 for none) or else what the VM
// printed while it was being created (bytes of the ANSI code page); the message alone when there
// is neither. Returns the code.
int ShowVmCreationFailure(int code, int explanation) {
    WideChar report[REPORT_CAPACITY];
    CopyWide(report, REPORT_CAPACITY, MessageText(code));
    WideChar* printed = explanation ? nullptr : NewWideFromBytes(vmOutput, 0);
    const WideChar* below = explanation ? MessageText(explanation) : printed;
    if (below && below[0]) {
        AppendWide(report, REPORT_CAPACITY, u"\r\n\r\n");
        AppendWide(report, REPORT_CAPACITY, below);
    }
    MemFree(printed);
    NoteFailure(code);
    ShowWarning(report);
    return code;
}

// The hook: formats one print of the VM into a bounded piece with the VM's own C library, keeps
// it while capturing, and prints it to the stream the VM gave through that library (without it,
// the piece goes to the standard error handle). Returns what the print returned.
jint JNICALL CaptureVmOutput(void* stream, const char* format, va_list arguments) {
    char piece[PRINT_PIECE_CAPACITY];
    piece[0] = 0;
    if (!format) return 0;
    int length;
    if (universalFormat)
        length = universalFormat(UNIVERSAL_STANDARD_SNPRINTF, piece, sizeof piece, format, nullptr, arguments);
    else if (classicFormat)
        length = classicFormat(piece, sizeof piece - 1, format, arguments);
    else
        length = _vsnprintf(piece, sizeof piece - 1, format, arguments);
    piece[sizeof piece - 1] = 0;
    if (length < 0 || length > (int)sizeof piece - 1) length = (int)TextLength(piece);
    piece[length] = 0;
    if (vmOutputCapturing && !InterlockedExchange(&vmOutputBusy, 1)) {
        if (vmOutputCapturing) AppendText(vmOutput, sizeof vmOutput, piece);
        InterlockedExchange(&vmOutputBusy, 0);
    }
    if (stream && universalPrint) return universalPrint(0, stream, format, nullptr, arguments);
    if (stream && classicPrint) return classicPrint(stream, format, arguments);
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle && handle != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(handle, piece, (DWORD)length, &written, nullptr);
    }
    return length;
}
