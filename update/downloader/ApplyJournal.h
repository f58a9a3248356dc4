// How the application pass puts files in place so that no crash leaves a file group half applied.
//
// Every copy into place goes through a temporary beside its destination (".<name>.kwdtmp"),
// written, synced and renamed over it, so a file is always wholly old or wholly new. While a
// group is applied, a journal in the project's folder (".kwd-apply.journal", replaced whole on
// every change) names each member's target, its backup and whether the target existed. Once the
// group is in, its entries are marked done, the backups go, and the entries go; after a rollback
// that put everything back, the entries go. The next run or start calls Recover before anything
// else: an entry still open is put back (the backup copied over the target, or the target
// removed where there was none), a done one only loses its backup, and the temporaries named go.
//
// Paths in the journal are host paths inside the project's folder; Recover touches nothing
// outside it, and a journal it cannot read is not its own and is removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JournalEntry {
    std::string target; // host path
    std::string backup; // host path; empty when the target did not exist
    bool existed = false;
};

// The temporary a copy to hostPath goes through.
std::string TemporaryFor(const std::string& hostPath);
// Copies source over target: the bytes go to TemporaryFor(target), synced, then renamed over
// target, which keeps its mode (0644 for a new one). 0, or the errno of the failure (the
// temporary is then gone). The source is opened as every reader opens a file (only a regular
// file, never waited on); a source past limit bytes, or growing past it while copied, is not
// copied: kCopySourceTooLarge.
int CopyFileReplacing(const std::string& sourceHost, const std::string& targetHost,
                      uint64_t limit = UINT64_MAX);
constexpr int kCopySourceTooLarge = -2;

// Crash tests kill the process inside the pass: the hook runs after every step that changes a
// file of the project (a temporary made, written, renamed; a journal written; a file removed).
void SetApplyStepHook(void (*hook)());
void ApplyStep();

class ApplyJournal {
public:
    static constexpr const char* kFileName = ".kwd-apply.journal";

    // The journal of the project's folder (a host path), with the entries an earlier pass left.
    explicit ApplyJournal(std::string projectFolder);

    std::string Path() const;
    // Records a group about to be applied (beside any entry still open). False when it cannot be
    // written, or an entry names the journal itself: the group must not be applied.
    bool Begin(const std::vector<JournalEntry>& entries);
    // The group is in: its entries are marked done, their backups and temporaries removed, and
    // the entries dropped. False when a step failed (Recover finishes it).
    bool Commit(const std::vector<JournalEntry>& entries);
    // The rollback put these members back: their entries go, with their temporaries.
    bool Forget(const std::vector<JournalEntry>& entries);
    size_t OpenEntries() const { return m_entries.size(); }

    // Puts back what a journal left behind names; true when nothing is left open (also when
    // there was no journal). Traces each step.
    static bool Recover(const std::string& projectFolder);

private:
    struct Entry {
        JournalEntry files;
        bool done = false;
    };
    bool Load();
    bool Write();
    // Whether entry's paths are the project's: both inside its folder, the backup the target's.
    bool Sound(const JournalEntry& entry) const;
    static void RemoveTemporaries(const JournalEntry& entry);

    std::string m_folder;
    std::vector<Entry> m_entries;
    bool m_unreadable = false;
    // Why it could not be read, naming it; empty when it was damaged inside.
    std::string m_unreadableCause;
};
