// A text kept on disk while it is made or read, never held whole in memory: an unnamed file beside
// a given file (on the disk that file is on), gone when closed, however the process ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform::qbxmlrp {

class Spool {
public:
    explicit Spool(const std::string& besideFile);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Adds data at the end; a failure is kept (Error) and every write after it is dropped.
    void Write(const char* data, size_t size);
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    // Writes text at the end and empties it.
    void Take(std::string& text);
    // Copies all of another spool's text to the end.
    void Append(Spool& from);
    // The errno of the first failure, 0 while there was none.
    int Error() const { return m_error; }
    // The bytes written.
    size_t Size() const { return m_size; }
    // Up to size bytes from offset at into data: how many, 0 at the end; throws StoreError when
    // the file cannot be read.
    size_t ReadAt(char* data, size_t size, size_t at);
    // The text from its start, in pieces: next(data, size) puts up to size of its bytes in data and
    // says how many, 0 at its end.
    std::function<size_t(char* data, size_t size)> Pieces();

private:
    int m_fd = -1;
    int m_error = 0;
    size_t m_size = 0;
    size_t m_readAt = 0;
};

} // namespace platform::qbxmlrp
