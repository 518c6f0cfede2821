#pragma once

namespace app {

// Projection window state (current slide, monitor, ready flag, paint tokens).
class ProjectionState {
};

}
