# The platform layer: the Linux forms of the Windows facilities the system relies on.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PlatformPaths.h ${CMAKE_CURRENT_LIST_DIR}/PlatformPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlatformFiles.h ${CMAKE_CURRENT_LIST_DIR}/PlatformFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegistryStore.h ${CMAKE_CURRENT_LIST_DIR}/RegistryStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserLock.h ${CMAKE_CURRENT_LIST_DIR}/UserLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InfoFileLock.h ${CMAKE_CURRENT_LIST_DIR}/InfoFileLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileClaim.h ${CMAKE_CURRENT_LIST_DIR}/FileClaim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SafePath.h ${CMAKE_CURRENT_LIST_DIR}/SafePath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlatformProgramDir.cpp ${CMAKE_CURRENT_LIST_DIR}/PlatformFreeSpace.cpp)
# The process table: image paths, trees, forced termination and open files, from /proc.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ProcessTable.h ${CMAKE_CURRENT_LIST_DIR}/ProcessTable.cpp)
# Data bound to the current user (the data-protection API's Linux form).
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/UserDataProtection.h ${CMAKE_CURRENT_LIST_DIR}/UserDataProtection.cpp)
# The mount table, the one safe removal of whole folders, and the programs' file names.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MountTable.h ${CMAKE_CURRENT_LIST_DIR}/MountTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SafeRemoval.h ${CMAKE_CURRENT_LIST_DIR}/SafeRemoval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemovalChecks.h ${CMAKE_CURRENT_LIST_DIR}/RemovalChecks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramNames.h)
veldmark_setting(groundkit infoFileLockWaitMs "5000"
  "Longest wait, in ms, for another writer of the same info file before an update gives up")
# Local servers for this user only with the one-message exchange over them and the keyword
# server of the installer family and the updater, and the crash-signal writer: every program
# of the suite.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PrivateLocalServer.h ${CMAKE_CURRENT_LIST_DIR}/PrivateLocalServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocalMessage.h ${CMAKE_CURRENT_LIST_DIR}/LocalMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeywordServer.h ${CMAKE_CURRENT_LIST_DIR}/KeywordServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CrashSignalWriter.h ${CMAKE_CURRENT_LIST_DIR}/CrashSignalWriter.cpp)
# Desktop entries (shell links, start menu, auto-start), the Run key, the debugger output.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.h ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutoStart.h ${CMAKE_CURRENT_LIST_DIR}/AutoStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlatformDebugOutput.h ${CMAKE_CURRENT_LIST_DIR}/PlatformDebugOutput.cpp)
# The shell's folders for links (desktop, start menu, the XDG user folders) and link names.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ShellFolders.h ${CMAKE_CURRENT_LIST_DIR}/ShellFolders.cpp)
# A fixed shell script started detached, its values only as positional parameters.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/DetachedShell.h ${CMAKE_CURRENT_LIST_DIR}/DetachedShell.cpp)
# The launch data block handed to the game client: POSIX shared memory, mode 0600.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SharedMemoryBlock.h ${CMAKE_CURRENT_LIST_DIR}/SharedMemoryBlock.cpp)
# The end of a session (SIGTERM, SIGINT, SIGHUP) turned into the program's ordinary quit.
list(APPEND GROUNDKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SessionEndSignals.h ${CMAKE_CURRENT_LIST_DIR}/SessionEndSignals.cpp)
