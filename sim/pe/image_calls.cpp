#include "sim/pe/image_calls.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/pe/privileged_trap.h"

namespace sim {
namespace {

// A fixed table: the fault handler reads it without allocating.
std::array<image_calls::Mark*, 256> g_marks;
std::size_t g_depth = 0;

// What the jump carries: an exception to throw, or a fault the handler recorded.
std::exception_ptr g_pending;
struct {
  char image[48];
  std::uint64_t offset;
  char kind[96];
  bool takeover;  // the jump ends the run as a loader's takeover, not as a fault
} g_fault;
bool g_takeover_armed = false;

}  // namespace

namespace {

// The last resort of containment: an ending thrown in host code that image code called
// through a member nobody wrapped in ServeImage finds no handler (the unwinder stops at
// the image's frames), and the C++ runtime calls terminate before unwinding anything.
// With an image call open the ending goes on from there as ServeImage would have sent
// it; anything else takes the usual course.
std::terminate_handler g_previous_terminate = nullptr;
bool g_terminate_installed = false;

[[noreturn]] void OnTerminate() {
  if (std::exception_ptr current = std::current_exception(); current && g_depth > 0) {
    bool ending = false;
    try {
      std::rethrow_exception(current);
    } catch (const RunEnded&) {
      ending = true;
    } catch (...) {
    }
    if (ending) LeaveImageCode(current);
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// The depth of open image calls; the time-stamp counter faults while one is open.
void SetDepth(std::size_t depth) {
  const bool was_open = g_depth > 0;
  g_depth = depth;
  if (was_open != (g_depth > 0)) TrapTimeStampReads(g_depth > 0);
}

}  // namespace

namespace image_calls {

void Push(Mark* mark) {
  if (!g_terminate_installed) {
    g_terminate_installed = true;
    g_previous_terminate = std::set_terminate(OnTerminate);
  }
  mark->depth = g_depth;
  if (g_depth < g_marks.size()) g_marks[g_depth] = mark;
  SetDepth(g_depth + 1);
}

void Pop(Mark* mark) {
  if (g_depth > mark->depth) SetDepth(mark->depth);
}

void Resume(Mark* mark) {
  Pop(mark);
  std::exception_ptr pending = std::move(g_pending);
  g_pending = nullptr;
  if (pending) std::rethrow_exception(pending);
  if (g_fault.takeover) {
    LoaderTakeover takeover;
    takeover.image = g_fault.image;
    takeover.step = g_fault.kind;
    throw takeover;
  }
  ImageFault fault;
  fault.image = g_fault.image;
  fault.offset = g_fault.offset;
  fault.kind = g_fault.kind;
  throw fault;
}

}  // namespace image_calls

std::size_t ImageCallDepth() { return g_depth; }
void TrimImageCalls(std::size_t depth) {
  if (g_depth > depth) SetDepth(depth);
}

bool IsImageCode(const void* address) { return !TrappedCodeName(address).empty(); }

namespace {

image_calls::Mark* Innermost() {
  // Marks past the table's end were never recorded; the deepest recorded one serves.
  if (g_depth == 0) return nullptr;
  return g_marks[std::min(g_depth, g_marks.size()) - 1];
}

}  // namespace

void LeaveImageCode(std::exception_ptr reason) {
  image_calls::Mark* mark = Innermost();
  if (mark == nullptr) {
    std::fprintf(stderr, "fwsim: the run ended inside image code that no image call started; cannot continue\n");
    std::abort();
  }
  g_pending = std::move(reason);
  std::longjmp(mark->jump, 1);
}

bool LeaveImageCodeOnFault(const char* image, std::uint64_t offset, const char* kind) {
  image_calls::Mark* mark = Innermost();
  if (mark == nullptr) return false;
  std::snprintf(g_fault.image, sizeof g_fault.image, "%s", image);
  g_fault.offset = offset;
  std::snprintf(g_fault.kind, sizeof g_fault.kind, "%s", kind);
  g_fault.takeover = false;
  g_pending = nullptr;
  std::longjmp(mark->jump, 1);
}

bool LeaveImageCodeOnTakeover(const char* image, const char* step) {
  image_calls::Mark* mark = Innermost();
  if (mark == nullptr) return false;
  std::snprintf(g_fault.image, sizeof g_fault.image, "%s", image);
  g_fault.offset = 0;
  std::snprintf(g_fault.kind, sizeof g_fault.kind, "%s", step);
  g_fault.takeover = true;
  g_pending = nullptr;
  std::longjmp(mark->jump, 1);
}

void ArmLoaderTakeover(bool armed) { g_takeover_armed = armed; }
bool LoaderTakeoverArmed() { return g_takeover_armed; }

}  // namespace sim
