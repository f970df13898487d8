/*
 * Maps each guarded operation to its log name and its two user sentences through one static table
 * indexed by the enum's value; both public lookups go through textsOf, so adding an operation
 * needs one table row, placed in enum order.
 */
#include "ui/FailureText.h"

namespace svx {

namespace {

struct Texts {
    const char* name;
    const char* outOfMemory;
    const char* other;
};

// The table is a function-local static of string constants, so a lookup allocates nothing;
// `operation` must be one of the declared enumerators, since its value is the index.
const Texts& textsOf(GuardedOperation operation) {
    static const Texts table[] = {
        {"view.open", "Not enough memory to show this list", "This list could not be shown"},
        {"view.filter", "Not enough memory to search this list", "This list could not be searched"},
        {"view.sort", "Not enough memory to sort this list", "This list could not be sorted"},
        {"view.play", "Not enough memory to play these tracks", "These tracks could not be played"},
        {"view.drag", "Not enough memory to drag these tracks", "These tracks could not be dragged"},
        {"view", "Not enough memory for this view", "This view met an error"},
        {"list.delivery", "Not enough memory to show this list", "This list could not be fetched"},
        {"dialog", "Not enough memory to show this dialog", "This dialog met an error and was closed"},
        {"node.start", "Not enough memory to start sharing: your library is not shared",
         "Sharing could not start: your library is not shared"},
        {"node.job", "Not enough memory to finish this change", "This change could not be finished"},
        {"player.message", "Not enough memory to do this", "This could not be done"},
        {"thread", "Not enough memory: a background task stopped", "A background task stopped on an error"},
    };
    // Fails the build when the row count differs from THREAD's value plus one (twelve rows for
    // THREAD at 11); it cannot check that rows follow the enum's order.
    static_assert(sizeof table / sizeof table[0] == static_cast<int>(GuardedOperation::THREAD) + 1);
    return table[static_cast<int>(operation)];
}

}  // namespace

const char* operationName(GuardedOperation operation) { return textsOf(operation).name; }

const char* failureText(GuardedOperation operation, FailureCause cause) {
    const Texts& t = textsOf(operation);
    // Every cause other than OUT_OF_MEMORY gets the general sentence.
    return cause == FailureCause::OUT_OF_MEMORY ? t.outOfMemory : t.other;
}

}  // namespace svx
