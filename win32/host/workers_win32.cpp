// workers_win32.cpp: corvelle-host.exe's decoder threading: hosts that call
// Render from their decoder's thread, and replace that thread every few
// frames, are played by worker threads that take turns. Without decoder
// threading Render and Quit run on the calling thread.
#include <windows.h>

#include "win32/host/host_win32.h"

namespace {

// One worker. The frame loop's thread writes a job's fields before setting
// `go`, the worker its results before setting `done`.
enum class WorkerJob { Render, Quit, End };
struct DecoderWorker {
  HANDLE thread = nullptr;
  HANDLE go = nullptr;         // auto-reset: a job is waiting
  HANDLE done = nullptr;       // auto-reset: the job is done
  WorkerJob job = WorkerJob::End;
  long long frame = 0;         // the frame a Render job renders
  bool capture = false;        // a Render job captures the frame after it
  int32_t result = 0;          // what Render returned
  bool captured = true;        // false once the capture writer has failed
  int framesLeft = 0;          // Render jobs left for this worker
};

// The worker of the moment: written by the frame loop's thread only; null
// before the first frame and after Quit.
struct Workers {
  DecoderWorker* current = nullptr;
};
Workers workers;

// A worker thread: Render (and the capture of its frame) or Quit, one job at a time.
DWORD WINAPI decoderWorkerMain(void* argument) {
  auto* self = static_cast<DecoderWorker*>(argument);
  for (;;) {
    WaitForSingleObject(self->go, INFINITE);
    const WorkerJob job = self->job;
    if (job == WorkerJob::Render) {
      self->result = run.module->Render(run.module);
      self->captured = self->result != 0 || !self->capture || captureFrame(self->frame);
    } else if (job == WorkerJob::Quit) {
      run.module->Quit(run.module);
    }
    SetEvent(self->done);
    if (job != WorkerJob::Render) return 0;
  }
}

// Runs one job on a worker and waits until it is done.
void runJob(DecoderWorker* on, WorkerJob job) {
  on->job = job;
  SetEvent(on->go);
  WaitForSingleObject(on->done, INFINITE);
}

// A new worker thread, waiting for its first job.
DecoderWorker* startWorker() {
  auto* made = new DecoderWorker;
  made->go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  made->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  made->framesLeft = run.options.renderThreadFrames;
  made->thread = CreateThread(nullptr, 0, decoderWorkerMain, made, 0, nullptr);
  return made;
}

// Ends a worker with its last job (End or Quit) and lets its thread go.
void endWorker(DecoderWorker* old, WorkerJob last) {
  runJob(old, last);
  WaitForSingleObject(old->thread, INFINITE);
  CloseHandle(old->thread);
  CloseHandle(old->go);
  CloseHandle(old->done);
  delete old;
}

// The worker for the next frame: a worker that has had its frames hands
// over to a new one, started before the old one ends.
DecoderWorker* workerForFrame() {
  if (workers.current != nullptr && workers.current->framesLeft > 0) return workers.current;
  DecoderWorker* old = workers.current;
  workers.current = startWorker();
  if (old != nullptr) endWorker(old, WorkerJob::End);
  return workers.current;
}

}  // namespace

// One frame: Render, then (offline) its capture; on this thread, or with
// decoder threading on the current worker. Render's result; *captured false
// once the capture writer has failed.
int32_t renderFrame(long long frame, bool capture, bool* captured) {
  if (!run.options.decoderThread) {
    const int32_t result = run.module->Render(run.module);
    *captured = result != 0 || !capture || captureFrame(frame);
    return result;
  }
  DecoderWorker* on = workerForFrame();
  on->frame = frame;
  on->capture = capture;
  runJob(on, WorkerJob::Render);
  --on->framesLeft;
  *captured = on->captured;
  return on->result;
}

// Quit on this thread, or with decoder threading from the current worker
// (a new one when it has had its frames).
void quitPlugin() {
  if (!run.options.decoderThread) {
    run.module->Quit(run.module);
    return;
  }
  DecoderWorker* last = workerForFrame();
  workers.current = nullptr;
  endWorker(last, WorkerJob::Quit);
}

