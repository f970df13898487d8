#pragma once
// What the user reads when an operation of the plug-in fails: one sentence
// per operation and cause, never an empty view. The texts are constants, so
// reporting a failure allocates nothing (the failure may be lack of memory).
// Pure; any thread.
namespace svx {

// The operations the plug-in guards, each with the name the log and the
// test builds' fault hook use.
enum class GuardedOperation {
    VIEW_OPEN,      // "view.open"
    VIEW_FILTER,    // "view.filter"
    VIEW_SORT,      // "view.sort"
    VIEW_PLAY,      // "view.play"
    VIEW_DRAG,      // "view.drag"
    VIEW_OTHER,     // "view": any other message of the view
    LIST_DELIVERY,  // "list.delivery": the fetch worker filling the view
    DIALOG,         // "dialog"
    NODE_START,     // "node.start": starting or restarting the node
    NODE_JOB,       // "node.job": the helper thread's other work
    PLAYER_MESSAGE, // "player.message": the player's message procedure
    THREAD,         // "thread": a background thread's body
};

enum class FailureCause { OUT_OF_MEMORY, OTHER };

const char* operationName(GuardedOperation operation);
// One sentence without a final full stop, e.g. "Not enough memory to show this list".
const char* failureText(GuardedOperation operation, FailureCause cause);

}  // namespace svx
