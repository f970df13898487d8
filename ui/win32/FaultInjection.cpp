// The test build's fault hook; empty in the shipped DLL.
#ifdef SVX_FAULT_INJECTION
#include "FaultInjection.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace svx::win32 {

namespace {

constexpr int NAME_SIZE = 64;

std::mutex armMutex;                    // guards armedName and delay*
char armedName[NAME_SIZE] = {};         // guarded by armMutex: the operation that fails
std::atomic<bool> armed{false};         // a failure is armed
std::atomic<long> allocationsLeft{0};   // allocations to let through before the failing one
std::atomic<bool> failAtStart{false};   // the armed operation fails as it begins
std::atomic<int> fired{0};              // failures raised so far
char delayName[NAME_SIZE] = {};         // guarded by armMutex
int delayMs = 0;                        // guarded by armMutex

thread_local const char* currentOperation = nullptr;
thread_local bool counting = false;  // this thread runs the armed operation

bool isArmedFor(const char* operation) {
    std::lock_guard lock(armMutex);
    return std::strcmp(armedName, operation) == 0;
}

void fire() {
    armed = false;
    counting = false;
    ++fired;
}

}  // namespace

FaultScope::FaultScope(const char* operation) : previous_(currentOperation) {
    int sleepMs = 0;
    {
        std::lock_guard lock(armMutex);
        if (delayMs > 0 && std::strcmp(delayName, operation) == 0) {
            sleepMs = delayMs;
            delayMs = 0;
        }
    }
    if (sleepMs > 0) Sleep(static_cast<DWORD>(sleepMs));
    const bool ours = armed.load() && isArmedFor(operation);
    if (ours && failAtStart.load()) {
        fire();
        throw std::bad_alloc();
    }
    currentOperation = operation;
    counting = ours;
}

FaultScope::~FaultScope() {
    currentOperation = previous_;
    counting = previous_ && armed.load() && isArmedFor(previous_);
}

// Called by operator new: true when this allocation is the one to fail.
bool allocationFails() {
    if (!counting || !armed.load(std::memory_order_relaxed)) return false;
    if (allocationsLeft.fetch_sub(1) > 1) return false;
    fire();
    return true;
}

}  // namespace svx::win32

// Every allocation of the DLL passes here; the C library's malloc and free
// stay underneath, as the runtime's own operator new does.
void* operator new(std::size_t size) {
    if (svx::win32::allocationFails()) throw std::bad_alloc();
    for (;;) {
        if (void* p = std::malloc(size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

extern "C" {

// Arms `operation` ("view.filter", ...): allocation 0 fails it as it
// begins, N > 0 fails its Nth allocation. A null operation disarms.
__declspec(dllexport) void svxArmFault(const char* operation, int allocation) {
    using namespace svx::win32;
    std::lock_guard lock(armMutex);
    armed = false;
    armedName[0] = '\0';
    if (!operation) return;
    std::strncpy(armedName, operation, NAME_SIZE - 1);
    failAtStart = allocation <= 0;
    allocationsLeft = allocation;
    armed = true;
}

// Makes the next run of `operation` wait `ms` milliseconds as it begins.
__declspec(dllexport) void svxDelayFault(const char* operation, int ms) {
    using namespace svx::win32;
    std::lock_guard lock(armMutex);
    delayName[0] = '\0';
    if (operation) std::strncpy(delayName, operation, NAME_SIZE - 1);
    delayMs = ms;
}

// How many armed failures have been raised since the DLL was loaded.
__declspec(dllexport) int svxFaultsFired() { return svx::win32::fired.load(); }
}

#endif
