// The trace writer.
#include "jobcost/qbxmlkit/KitClasses.h"
#include "jobcost/qbxmlkit/KitFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qbxmlkit {

namespace {

using platform::com::ComObject;

class CclsTrace : public ComObject<IclsTrace> {
public:
    ~CclsTrace() override { FileClose(); }

    // Returns true without writing for the debug stream and false for an unknown stream type;
    // failures to open or write are raised, not returned.
    bool Trace(const std::string& sOutText, eudOutStreamStype eOutStreamType, const std::string& sFileName,
               eudTraceFileAction eFileAction, bool bCloseFileWhenDone) override
    {
        switch (eOutStreamType) {
        case eOutToDebug: return true;
        case eOutToFile: return WriteToFile(sOutText, sFileName, eFileAction, bCloseFileWhenDone);
        default: return false;
        }
    }

private:
    bool WriteToFile(const std::string& text, const std::string& fileName, eudTraceFileAction action, bool close)
    {
        // Opens on each call, so the object must not hold an open file at this point.
        FileOpen(fileName, action);
        std::string line = text + "\r\n";
        std::string_view rest(line);
        // ::write may take only part of the bytes, so the rest is offered again until nothing is
        // left.
        while (!rest.empty()) {
            ssize_t n = ::write(m_fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Closed before raising, so a later call can open again; the part already written
                // stays in the file.
                FileClose();
                RaiseRuntimeError(errPathFileAccess, "clsTrace.WriteToFile");
            }
            rest.remove_prefix(static_cast<size_t>(n));
        }
        if (close) FileClose();
        return true;
    }

    void FileOpen(const std::string& fileName, eudTraceFileAction action)
    {
        // Tested before ::open, since overwriting m_fd would leak the descriptor it holds.
        if (m_open)
            RaiseError(TOO_MANY_OPEN_TRACE_FILES, "clsTrace.FileOpen",
                       "Cannot have more than one Trace file open at the same time.");
        std::string path = JoinKitPath(fileName, "");
        // Any action but eOverWrite appends; a missing file is created either way, readable and
        // writable by its owner only.
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (action == eOverWrite ? O_TRUNC : O_APPEND);
        int fd = path.empty() ? -1 : ::open(path.c_str(), flags, 0600);
        if (fd < 0) RaiseRuntimeError(errPathFileAccess, "clsTrace.FileOpen");
        m_fd = fd;
        m_fileName = fileName;
        m_open = true;
    }

    void FileClose()
    {
        // The reset to -1 makes a second call harmless, as when the destructor runs after a closed
        // write.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_fileName.clear();
        m_open = false;
    }

    std::string m_fileName;
    bool m_open = false;
    int m_fd = -1;
};

} // namespace

HRESULT detail::clsTraceFactory(const IID& iid, void** out)
{
    return platform::com::FactoryOf<CclsTrace>(iid, out);
}

} // namespace qbxmlkit
