// msvcrt's rand(), which the DLL draws its scene with, against
// msvcrtRandom(), which the native programs draw with instead.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "engine/random.h"

namespace {

using RandFunction = int(__cdecl*)();

// msvcrt.dll's own rand(), the one the DLL imports.
RandFunction msvcrtRand() {
  HMODULE msvcrt = LoadLibraryA("msvcrt.dll");
  return msvcrt ? reinterpret_cast<RandFunction>(reinterpret_cast<void*>(GetProcAddress(msvcrt, "rand"))) : nullptr;
}

// One thread's draws: `first` values, then (when `pause` is given) a wait
// for `resume` before `then` more.
struct Draws {
  RandFunction rand = nullptr;
  size_t first = 0, then = 0;
  HANDLE pause = nullptr;   // set by the thread after its first draws
  HANDLE resume = nullptr;  // set by the test to let it go on
  std::vector<int> values;
};

// The drawing thread.
DWORD WINAPI drawThread(LPVOID parameter) {
  auto* d = static_cast<Draws*>(parameter);
  for (size_t i = 0; i < d->first; ++i) d->values.push_back(d->rand());
  if (d->pause) {
    SignalObjectAndWait(d->pause, d->resume, INFINITE, FALSE);
    for (size_t i = 0; i < d->then; ++i) d->values.push_back(d->rand());
  }
  return 0;
}

// Starts a thread that draws `d`.
HANDLE startDrawing(Draws* d) { return CreateThread(nullptr, 0, drawThread, d, 0, nullptr); }

// `count` values of rand() on a thread made for them.
std::vector<int> drawOnNewThread(RandFunction rand, size_t count) {
  Draws d;
  d.rand = rand;
  d.first = count;
  HANDLE thread = startDrawing(&d);
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  return d.values;
}

// The first `count` values of msvcrtRandom(), from the state a new thread has.
std::vector<int> nativeSequence(size_t count) {
  uint32_t state = kRandomStateAtLoad;
  std::vector<int> values;
  for (size_t i = 0; i < count; ++i) values.push_back(msvcrtRandom(state));
  return values;
}

// The index of the first difference, or -1.
long firstDifference(const std::vector<int>& a, const std::vector<int>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(a.size() < b.size() ? a.size() : b.size());
}

}  // namespace

TEST(MsvcrtRandom, SameSequenceAsRandOnAFreshThread) {
  RandFunction rand = msvcrtRand();
  ASSERT_NE(rand, nullptr);
  const size_t count = 100000;
  std::vector<int> dll = drawOnNewThread(rand, count);
  std::vector<int> native = nativeSequence(count);
  ASSERT_EQ(dll.size(), count);
  long at = firstDifference(dll, native);
  EXPECT_EQ(at, -1) << "rand() " << dll[at] << ", msvcrtRandom() " << native[at] << " at draw " << at;
  EXPECT_EQ(dll[0], 41);  // msvcrt's well-known first value from the state 1
}

TEST(MsvcrtRandom, EveryNewThreadStartsTheSequenceAgain) {
  RandFunction rand = msvcrtRand();
  ASSERT_NE(rand, nullptr);
  const std::vector<int> start = nativeSequence(1000);
  for (int i = 0; i < 300; ++i) rand();  // the main thread's draws move only its own state

  // One thread draws half its values, waits while a second thread draws all
  // of its own, then draws the rest: neither disturbs the other.
  Draws interrupted;
  interrupted.rand = rand;
  interrupted.first = 500;
  interrupted.then = 500;
  interrupted.pause = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  interrupted.resume = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE first = startDrawing(&interrupted);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(WaitForSingleObject(interrupted.pause, 10000), WAIT_OBJECT_0);
  std::vector<int> between = drawOnNewThread(rand, 1000);
  SetEvent(interrupted.resume);
  WaitForSingleObject(first, INFINITE);
  CloseHandle(first);
  CloseHandle(interrupted.pause);
  CloseHandle(interrupted.resume);

  EXPECT_EQ(firstDifference(between, start), -1);
  EXPECT_EQ(firstDifference(interrupted.values, start), -1);
  EXPECT_EQ(firstDifference(drawOnNewThread(rand, 1000), start), -1) << "a third thread, after the others ended";
}
