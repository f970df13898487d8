#pragma once
// Fault injection for the test build of the plug-in (SVX_FAULT_INJECTION,
// the DLL build/tests/win32/player/faults/ml_vorov.dll). The shipped DLL
// compiles FaultScope to nothing: it carries no hook and no extra export.
//
// A test arms one operation by name (svxArmFault, exported by the test build
// only): with allocation 0 the operation fails as it begins; with N > 0 the
// Nth allocation made inside it (on the threads running it, counted from the
// arming) throws std::bad_alloc. A test may also delay an operation
// (svxDelayFault) to see what waits for it. One-shot; any thread.
namespace svx::win32 {

#ifdef SVX_FAULT_INJECTION
class FaultScope {
public:
    // Marks the calling thread as running `operation` (a static text) until
    // destruction; throws std::bad_alloc when the operation is armed to fail
    // at its start, and sleeps first when it is armed with a delay.
    explicit FaultScope(const char* operation);
    ~FaultScope();
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;

private:
    const char* previous_;
};
#else
class FaultScope {
public:
    explicit FaultScope(const char*) {}
};
#endif

}  // namespace svx::win32
