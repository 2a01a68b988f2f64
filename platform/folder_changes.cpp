/*
 * Reports changes below a folder by keeping one inotify watch per folder and a map from watch
 * descriptor to relative path. The constructor watches the existing tree; Run then blocks in poll,
 * turns events into paths through the map and extends the watches when a folder appears. Stop
 * writes to an eventfd that Run polls but never reads, so the request stays set: a Run that starts
 * after Stop returns at once.
 */
#include "platform/folder_changes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/turn_boundary.h"

namespace {

// IN_ONLYDIR is no event: it makes adding the watch fail when the path is not a folder.
constexpr uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ONLYDIR;

std::string JoinRelative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

CFolderChangeReader::CFolderChangeReader(const std::string& osFolder) : m_root(osFolder) {
  while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
  m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  m_stop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_notify < 0 || m_stop < 0) return;
  if (AddWatch("")) AddWatchTree("", nullptr);
}

CFolderChangeReader::~CFolderChangeReader() {
  if (m_notify >= 0) close(m_notify);
  if (m_stop >= 0) close(m_stop);
}

bool CFolderChangeReader::AddWatch(const std::string& relative) {
  const std::string path = relative.empty() ? m_root : m_root + "/" + relative;
  const int wd = inotify_add_watch(m_notify, path.c_str(), kWatchedEvents);
  if (wd < 0) return false;
  // inotify gives a folder it already watches the same descriptor again, so for a folder moved
  // within the tree this replaces the old path.
  m_folders[wd] = relative;
  return true;
}

// Watches every folder below relative (whose own watch exists already). For a folder that
// appeared while watching, report also gets what was made in it before its watch existed.
void CFolderChangeReader::AddWatchTree(const std::string& relative, const std::function<void(const std::string&)>* report) {
  std::error_code ec;
  const std::filesystem::path base = relative.empty() ? m_root : m_root + "/" + relative;
  for (std::filesystem::recursive_directory_iterator it(base, std::filesystem::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string sub = std::filesystem::relative(it->path(), m_root, ec).generic_string();
    // The loop's increment sets ec anew, so a failure here skips one entry and does not end the
    // walk.
    if (ec) continue;
    if (report) (*report)(sub);
    // Asked before is_directory, which follows links and would have the link's target watched.
    if (it->is_symlink(ec)) {
      it.disable_recursion_pending();
      continue;
    }
    // The watch is in place before the iterator steps into the folder, so an entry made meanwhile
    // shows up in the listing, as an event, or as both.
    if (it->is_directory(ec)) AddWatch(sub);
  }
}

void CFolderChangeReader::Run(const std::function<void(const std::string&)>& report) {
  if (!IsOpen()) return;
  // Aligned because the events are read in place.
  alignas(inotify_event) char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{m_notify, POLLIN, 0}, {m_stop, POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents) return;  // error or hang-up on the notify descriptor
      continue;
    }
    for (;;) {
      const ssize_t got = read(m_notify, buffer, sizeof buffer);
      if (got <= 0) break;  // drained (EAGAIN) or failed: a failed batch is skipped
      for (ssize_t at = 0; at + (ssize_t)sizeof(inotify_event) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Moved on before the event is handled, so that a failed report cannot bring the same
        // event back. len includes the padding after the name.
        at += (ssize_t)sizeof(inotify_event) + event->len;
        // One change per turn: a report that fails a check loses that change only.
        (void)qm::CatchTurn("Folder watcher", [&] {
          // The kernel has dropped this watch, as it does when the folder is deleted.
          if (event->mask & IN_IGNORED) {
            m_folders.erase(event->wd);
            return;
          }
          const auto folder = m_folders.find(event->wd);
          if (folder == m_folders.end() || event->len == 0) return;
          // A copy of its own, since AddWatch changes the map that folder points into.
          const std::string relative = JoinRelative(folder->second, event->name);
          report(relative);
          if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && AddWatch(relative))
            AddWatchTree(relative, &report);
        });
      }
    }
  }
}

void CFolderChangeReader::Stop() {
  if (m_stop < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
}
