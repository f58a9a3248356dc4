// The private temporary folder of one update run. Every file a run keeps outside the project
// folder (the local copy of the content file, each row's download) lies in it, so nothing of a
// run is ever left loose in the temporary folder, whatever ends the run.
//
// Storage: "<TMPDIR>/kwdrun-<pid>-<start in ms>", mode 0700, holding ".lock" and ".project" (the
// project the run works for). The run holds an exclusive flock on ".lock" while it lives; the
// lock dies with the process, so a later run tells a live run's folder (locked) from a gone
// run's (free) without trusting pids. A folder is made under "kwdnew-<pid>-..." and renamed once
// locked, so no sweep ever sees a run folder before its lock.
//
// Clean-up: SweepGoneRuns removes the folders of gone runs, except one that still holds its
// project's hand-off to the applier (the machine setting ContentFileName names a file in it);
// that folder goes once the hand-off is consumed. Nothing here follows a link out of the
// temporary folder. Failures are traced and never thrown.
#pragma once

#include <string>

class RunFolder {
public:
    RunFolder() = default;
    // Releases the folder (Release).
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // Makes and locks the folder of a run for project; true when it exists and is locked.
    bool Create(const std::string& project);
    bool IsCreated() const { return !m_path.empty(); }
    // The folder's host path; empty before Create.
    const std::string& Path() const { return m_path; }
    // A new empty file "kwdXXXXXX" (mode 0600) in the folder; empty on failure.
    std::string NewTempFile() const;
    // Unlocks the folder and removes it unless the project's hand-off lies in it.
    void Release();

    // The service's temporary folder: TMPDIR, or /tmp; ends without '/'.
    static std::string TempFolder();
    // Whether folder is a run folder directly in the temporary folder (not a link).
    static bool IsRunFolder(const std::string& folder);
    // Removes the folders of runs that are gone and hold no hand-off; the number removed.
    static int SweepGoneRuns();
    // Removes the service's loose files in the temporary folder ("kwd" and six letters or digits,
    // as a hand-off made outside a run folder names them) that no project's hand-off names and
    // that were last changed more than a minute ago (one just made may be a hand-off on its way).
    // Nothing else is touched; when a hand-off cannot be read, nothing is. The number removed.
    static int SweepLooseFiles();

private:
    std::string m_path;
    std::string m_project;
    int m_lockFd = -1;
};

// Crash tests kill the process inside a run: the hook runs after every step of the download
// phase that leaves something on disk (a folder, a file, a block of a body, a hand-off).
void SetRunStepHook(void (*hook)());
void RunStep();
