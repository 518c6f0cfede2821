#pragma once

namespace diag {

// The latest user actions, kept for crash reports.
class ActionLogState {
};

}
