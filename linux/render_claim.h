// render_claim.h: what a render leaves when it dies (SIGKILL, a crash,
// the machine's end) is removed by the next render, and nothing else. A
// render claims each thing it writes: a lock file beside it,
// ".NAME.corvelle-PID.lock", held (flock) for the whole run and removed at
// its end. A claim is dead when no process holds its lock and its process
// is gone; the temporary files beside a name that only dead renders claim
// are theirs, and go.
#pragma once

#include <string>

class RenderClaim {
 public:
  RenderClaim() = default;
  ~RenderClaim();  // the lock file removed
  RenderClaim(const RenderClaim&) = delete;
  RenderClaim& operator=(const RenderClaim&) = delete;

  // Claims `path` (a file's name; for a folder's contents DIR/NAME, NAME
  // naming the claim) and removes the dead claims on it. False when the
  // lock file cannot be made (the folder is not writable): nothing claimed.
  bool take(const std::string& path);
  // Whether another render that is alive claims the same name.
  bool sharedWithLive() const { return sharedWithLive_; }

 private:
  std::string lock_;
  int fd_ = -1;
  bool sharedWithLive_ = false;
};

// Claims the video or picture `path` and removes the temporary files that
// dead renders of it left beside it (".NAME.XXXXXX.partial..."), unless a
// render of it runs now. Returns how many it removed.
int claimOutput(const std::string& path, RenderClaim* claim);

// Claims the PNG frames folder `dir` and removes the frame files in it
// (frame_NNNNNN.png, and a dead render's frame_NNNNNN.png.tmp), all of
// which the render would write or leave stale. False with a one-line reason
// when another render writes into it now; *removed: the frames it removed.
bool claimFramesFolder(const std::string& dir, RenderClaim* claim, int* removed, std::string* error);

// A temporary folder of this process in `parent`: PREFIXPID.XXXXXX, made
// (mkdtemp) after the folders of that prefix whose processes are gone are
// removed with what they hold. Empty when it cannot be made.
std::string makeClaimedFolder(const std::string& parent, const std::string& prefix);
