#pragma once

namespace kelvane {

// How a run ended.
enum class RunResult { Done, Failed, Cancelled };

}  // namespace kelvane
