// render_claim.cpp: renders' claims and the sweep of dead renders'
// leftovers (see render_claim.h).
#include "linux/render_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kClaimInfix[] = ".corvelle-";  // .NAME.corvelle-PID.lock
constexpr char kClaimSuffix[] = ".lock";

// The folder part of `path` ("" or ending in '/') and the name after it.
void splitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.find_last_of('/');
  *folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  *name = path.substr(folder->size());
}

// The names in `folder` ("" the current one), "." and ".." left out.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// `text` from `at` on: digits, and the number they make; false when none.
bool digitsAt(const std::string& text, size_t at, size_t end, long* number) {
  if (at >= end) return false;
  for (size_t i = at; i < end; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  *number = std::strtol(text.substr(at, end - at).c_str(), nullptr, 10);
  return true;
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// Whether the process `pid` is gone (not merely another user's).
bool processGone(long pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// A file this user may sweep: a regular file (no link, no folder) of its own.
bool ownFile(const std::string& path, bool folder = false) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || info.st_uid != geteuid()) return false;
  return folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// Whether the claim's lock file `path` of the process `pid` is dead: no one
// holds it and the process is gone (a process that holds it in another PID
// namespace, or one that has just made it, keeps it alive).
bool claimIsDead(const std::string& path, long pid) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free && processGone(pid) && ownFile(path);
}

// Whether `name` is a temporary file of `base`: ".BASE.XXXXXX.partial...".
bool isPartialOf(const std::string& name, const std::string& base) {
  const std::string start = "." + base + ".";
  if (!startsWith(name, start) || name.size() < start.size() + 6 + 8) return false;
  for (size_t i = start.size(); i < start.size() + 6; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return name.compare(start.size() + 6, 8, ".partial") == 0;
}

// Whether `name` is a frame file a render writes: frame_NNNNNN.png, or its
// temporary frame_NNNNNN.png.tmp (*temporary set).
bool isFrameFile(const std::string& name, bool* temporary) {
  long number = 0;
  *temporary = name.size() > 8 && name.compare(name.size() - 8, 8, ".png.tmp") == 0;
  const size_t end = name.size() - (*temporary ? 8 : 4);
  return startsWith(name, "frame_") && name.size() >= 16 && (*temporary || name.compare(end, 4, ".png") == 0) &&
         end >= 12 && digitsAt(name, 6, end, &number);
}

// Removes the folder `path` and the files in it.
void removeFolder(const std::string& path) {
  for (const std::string& name : namesIn(path)) std::remove((path + "/" + name).c_str());
  rmdir(path.c_str());
}

}  // namespace

RenderClaim::~RenderClaim() {
  if (fd_ < 0) return;
  unlink(lock_.c_str());
  ::close(fd_);
}

// The lock made and held first, then the other claims on the name judged:
// a render that starts now is seen, whatever the order.
bool RenderClaim::take(const std::string& path) {
  std::string folder, base;
  splitPath(path, &folder, &base);
  const std::string start = "." + base + kClaimInfix;
  lock_ = folder + start + std::to_string(getpid()) + kClaimSuffix;
  for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt) {
    fd_ = ::open(lock_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno == EEXIST && attempt == 0) unlink(lock_.c_str());  // an earlier process's of this PID
  }
  if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) return false;
  for (const std::string& name : namesIn(folder)) {
    long pid = 0;
    const size_t end = name.size() - std::string(kClaimSuffix).size();
    if (!startsWith(name, start) || name.size() <= start.size() + 5 || name.compare(end, 5, kClaimSuffix) != 0 ||
        !digitsAt(name, start.size(), end, &pid) || pid == getpid())
      continue;
    if (claimIsDead(folder + name, pid))
      unlink((folder + name).c_str());
    else
      sharedWithLive_ = true;
  }
  return true;
}

// The temporary files listed before the claims are judged: one whose render
// runs had its claim made before it, and that claim is seen alive.
int claimOutput(const std::string& path, RenderClaim* claim) {
  std::string folder, base;
  splitPath(path, &folder, &base);
  std::vector<std::string> partials;
  for (const std::string& name : namesIn(folder))
    if (isPartialOf(name, base)) partials.push_back(folder + name);
  if (!claim->take(path) || claim->sharedWithLive()) return 0;
  int removed = 0;
  for (const std::string& partial : partials)
    if (ownFile(partial) && std::remove(partial.c_str()) == 0) ++removed;
  return removed;
}

bool claimFramesFolder(const std::string& dir, RenderClaim* claim, int* removed, std::string* error) {
  *removed = 0;
  claim->take(dir + "/frames");
  if (claim->sharedWithLive()) {
    *error = "another render is writing frames into '" + dir + "' now: give --frames another folder";
    return false;
  }
  for (const std::string& name : namesIn(dir)) {
    bool temporary = false;
    const std::string path = dir + "/" + name;
    if (isFrameFile(name, &temporary) && ownFile(path) && std::remove(path.c_str()) == 0 && !temporary) ++*removed;
  }
  return true;
}

std::string makeClaimedFolder(const std::string& parent, const std::string& prefix) {
  for (const std::string& name : namesIn(parent)) {
    long pid = 0;
    const size_t dot = name.find('.', prefix.size());
    if (startsWith(name, prefix) && dot != std::string::npos && digitsAt(name, prefix.size(), dot, &pid) &&
        processGone(pid) && ownFile(parent + "/" + name, true))
      removeFolder(parent + "/" + name);
  }
  std::string folder = parent + "/" + prefix + std::to_string(getpid()) + ".XXXXXX";
  return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}
