/*
 * Patches the executable's import slots of eight kernel32 functions so each call goes through a
 * SpyHooks function, which calls the saved real function first and then, if the current spy is
 * recording, appends a line. Port calls are traced only on handles that a recorded CreateFileA on
 * a COM path returned. ports_ keeps the last DCB read so SetCommState can tell whether anything
 * beyond the character format changed, and closed_ marks handles already closed. Redirection
 * happens once per process in the first constructor; later spies only become the current one.
 */
#include "tests/windows/device/PlatformCallSpy.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The static hooks reach a spy only through this pointer; the most recently constructed spy is the
// current one.
PlatformCallSpy* g_spy = nullptr;

// The import name, its replacement, and where the real function's address is stored.
struct Slot {
    const char* name;
    void* hook;
    void** original;
};

// Points the import slot of `name` (from kernel32) at `hook`; returns the
// slot's old value through `original`.
bool Redirect(const Slot& slot) {
    // GetModuleHandleA(nullptr) gives the executable's own image, so only its imports are patched;
    // DLLs calling through their own import tables are unaffected.
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    // The descriptor array ends with an entry whose Name is zero.
    for (; import->Name; ++import) {
        if (_stricmp(reinterpret_cast<char*>(base + import->Name), "kernel32.dll") != 0) continue;
        // The name table is taken from OriginalFirstThunk, falling back to FirstThunk when the
        // image has none; both tables advance in step.
        DWORD namesRva =
            import->OriginalFirstThunk ? import->OriginalFirstThunk : import->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesRva);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // Imports by ordinal carry no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), slot.name) != 0) continue;
            DWORD old = 0;
            // The slot is made writable for the single store, then given back its previous
            // protection.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
            *slot.original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(slot.hook);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            return true;
        }
    }
    // Reached when the name is not a by-name kernel32 import of this executable.
    return false;
}

std::string Failed(BOOL ok) {
    return ok ? "" : " -> failed";
}

// Accepts "COM5" and "\\.\COM12" alike, case-insensitively; any other path is never traced.
bool IsComPath(const char* path) {
    if (!path) return false;
    if (std::strncmp(path, "\\\\.\\", 4) == 0) path += 4;
    return _strnicmp(path, "COM", 3) == 0;
}

}  // namespace

struct SpyHooks {
    static decltype(&CreateFileA) createFile;
    static decltype(&SetCommTimeouts) setCommTimeouts;
    static decltype(&SetupComm) setupComm;
    static decltype(&GetCommState) getCommState;
    static decltype(&SetCommState) setCommState;
    static decltype(&WriteFile) writeFile;
    static decltype(&CloseHandle) closeHandle;
    static decltype(&Sleep) sleep;

    // Yields the spy only for handles opened while recording and not closed since, so the tests'
    // own port handles stay out.
    static PlatformCallSpy* Watching(HANDLE port) {
        if (!g_spy || !g_spy->recording_ || !g_spy->ports_.count(port)) return nullptr;
        return g_spy;
    }

    static HANDLE WINAPI CreateFile(LPCSTR path, DWORD access, DWORD share,
                                    LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                    HANDLE templateFile) {
        // The real call runs first so the line can report its failure.
        HANDLE port = createFile(path, access, share, security, disposition, flags, templateFile);
        if (!g_spy || !g_spy->recording_ || !IsComPath(path)) return port;
        char line[256];
        // Example: "\\.\COM1", GENERIC_READ|GENERIC_WRITE, share 0, OPEN_EXISTING and flags 0 give
        // "CreateFileA \\.\COM1 rw share=0 existing flags=0"; other access or disposition values
        // print as "?".
        std::snprintf(line, sizeof line, "CreateFileA %s %s share=%lu %s flags=%lx%s%s", path,
                      access == (GENERIC_READ | GENERIC_WRITE) ? "rw" : "access=?", share,
                      disposition == OPEN_EXISTING ? "existing" : "disposition=?", flags,
                      security || templateFile ? " extra" : "",
                      Failed(port != INVALID_HANDLE_VALUE).c_str());
        g_spy->trace_.Add(line);
        if (port != INVALID_HANDLE_VALUE) {
            // The DCB stays zeroed until GetCommState succeeds; a handle value opened again leaves
            // closed_ so its next close is traced as first.
            g_spy->ports_[port] = DCB{};
            g_spy->closed_.erase(port);
        }
        return port;
    }

    static BOOL WINAPI SetTimeouts(HANDLE port, LPCOMMTIMEOUTS t) {
        BOOL ok = setCommTimeouts(port, t);
        if (PlatformCallSpy* spy = Watching(port)) {
            char line[128];
            std::snprintf(line, sizeof line, "SetCommTimeouts %lu %lu %lu %lu %lu%s",
                          t->ReadIntervalTimeout, t->ReadTotalTimeoutMultiplier,
                          t->ReadTotalTimeoutConstant, t->WriteTotalTimeoutMultiplier,
                          t->WriteTotalTimeoutConstant, Failed(ok).c_str());
            spy->trace_.Add(line);
        }
        return ok;
    }

    static BOOL WINAPI Setup(HANDLE port, DWORD in, DWORD out) {
        BOOL ok = setupComm(port, in, out);
        if (PlatformCallSpy* spy = Watching(port)) {
            spy->trace_.Add("SetupComm " + std::to_string(in) + " " + std::to_string(out) +
                            Failed(ok));
        }
        return ok;
    }

    static BOOL WINAPI GetState(HANDLE port, LPDCB state) {
        BOOL ok = getCommState(port, state);
        if (PlatformCallSpy* spy = Watching(port)) {
            // Only a successful read replaces the stored state.
            if (ok) spy->ports_[port] = *state;
            spy->trace_.Add("GetCommState" + Failed(ok));
        }
        return ok;
    }

    static BOOL WINAPI SetState(HANDLE port, LPDCB state) {
        BOOL ok = setCommState(port, state);
        if (PlatformCallSpy* spy = Watching(port)) {
            // Every field but the three of the character format as read.
            DCB expected = spy->ports_[port];
            expected.ByteSize = state->ByteSize;
            expected.Parity = state->Parity;
            expected.StopBits = state->StopBits;
            bool asRead = std::memcmp(&expected, state, sizeof expected) == 0;
            spy->trace_.Add("SetCommState bits=" + std::to_string(state->ByteSize) +
                            " parity=" + std::to_string(state->Parity) +
                            " stop=" + std::to_string(state->StopBits) +
                            (asRead ? " rest=as-read" : " rest=changed") + Failed(ok));
        }
        return ok;
    }

    static BOOL WINAPI Write(HANDLE port, LPCVOID data, DWORD size, LPDWORD written,
                             LPOVERLAPPED overlapped) {
        BOOL ok = writeFile(port, data, size, written, overlapped);
        if (PlatformCallSpy* spy = Watching(port)) {
            std::string line = "WriteFile";
            for (DWORD i = 0; i < size; ++i) {
                char hex[4];
                // Each byte becomes a space and two uppercase hex digits, e.g. 0x0D gives " 0D";
                // four chars fit that and the terminator.
                std::snprintf(hex, sizeof hex, " %02X", static_cast<const BYTE*>(data)[i]);
                line += hex;
            }
            if (overlapped) line += " overlapped";
            spy->trace_.Add(line + Failed(ok));
        }
        return ok;
    }

    static BOOL WINAPI Close(HANDLE handle) {
        PlatformCallSpy* spy = Watching(handle);
        // Decided before the real close, because afterwards the handle value may be handed out
        // again.
        bool again = !spy && g_spy && g_spy->recording_ && g_spy->closed_.count(handle);
        BOOL ok = closeHandle(handle);
        if (spy) {
            spy->ports_.erase(handle);
            spy->closed_.insert(handle);
            spy->trace_.Add("CloseHandle" + Failed(ok));
        } else if (again) {
            g_spy->trace_.Add("CloseHandle again" + Failed(ok));
        }
        return ok;
    }

    static void WINAPI Pause(DWORD milliseconds) {
        sleep(milliseconds);
        // Every Sleep of the executable while recording is traced, after the pause ends.
        if (g_spy && g_spy->recording_) g_spy->trace_.Add("Sleep " + std::to_string(milliseconds));
    }
};

// Null until Redirect stores each real address through Slot::original.
decltype(&CreateFileA) SpyHooks::createFile;
decltype(&SetCommTimeouts) SpyHooks::setCommTimeouts;
decltype(&SetupComm) SpyHooks::setupComm;
decltype(&GetCommState) SpyHooks::getCommState;
decltype(&SetCommState) SpyHooks::setCommState;
decltype(&WriteFile) SpyHooks::writeFile;
decltype(&CloseHandle) SpyHooks::closeHandle;
decltype(&Sleep) SpyHooks::sleep;

namespace {

// hook and original must deduce the same F, so a hook paired with storage of another function's
// type does not compile.
template <class F>
Slot MakeSlot(const char* name, F hook, F* original) {
    return {name, reinterpret_cast<void*>(hook), reinterpret_cast<void**>(original)};
}

const Slot* Slots(size_t* count) {
    // Built on the first call; the count comes from the array size, here 8.
    static const Slot slots[] = {
        MakeSlot("CreateFileA", &SpyHooks::CreateFile, &SpyHooks::createFile),
        MakeSlot("SetCommTimeouts", &SpyHooks::SetTimeouts, &SpyHooks::setCommTimeouts),
        MakeSlot("SetupComm", &SpyHooks::Setup, &SpyHooks::setupComm),
        MakeSlot("GetCommState", &SpyHooks::GetState, &SpyHooks::getCommState),
        MakeSlot("SetCommState", &SpyHooks::SetState, &SpyHooks::setCommState),
        MakeSlot("WriteFile", &SpyHooks::Write, &SpyHooks::writeFile),
        MakeSlot("CloseHandle", &SpyHooks::Close, &SpyHooks::closeHandle),
        MakeSlot("Sleep", &SpyHooks::Pause, &SpyHooks::sleep),
    };
    *count = sizeof slots / sizeof slots[0];
    return slots;
}

bool RedirectAll() {
    size_t count = 0;
    const Slot* slots = Slots(&count);
    bool all = true;
    // Redirect is evaluated before all, so a failed slot does not stop later slots from being
    // patched.
    for (size_t i = 0; i < count; ++i) all = Redirect(slots[i]) && all;
    return all;
}

}  // namespace

PlatformCallSpy::PlatformCallSpy(DeviceTrace& trace) : trace_(trace) {
    g_spy = this;
    // Once per process; the hooks then serve whichever spy is current.
    static const bool redirected = RedirectAll();
    installed_ = redirected;
}

PlatformCallSpy::~PlatformCallSpy() {
    // Cleared only while still current, so destroying an older spy does not detach a newer one.
    if (g_spy == this) g_spy = nullptr;
}
