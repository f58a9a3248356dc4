// The progress display of a qbXML transfer (frmStatus): a modeless window with one bar and a
// caption, shown for one transfer and closed at its end. The transfer asks the installed maker
// for one, unless the host lends the bar of its own progress window; without a maker, or without
// a running window toolkit, nothing is shown.
#pragma once

#include <memory>
#include <string>

namespace estreader {

class TransferProgress {
public:
    virtual ~TransferProgress() = default;
    // Loads the form and shows it modeless, without an owner.
    virtual void Show() = 0;
    virtual void SetRange(float minimum, float maximum) = 0;
    virtual void SetValue(float value) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // Unloads the form.
    virtual void Close() = 0;
};

using TransferProgressMaker = std::unique_ptr<TransferProgress> (*)();

// Installs maker for the process (null: no display); returns the previous one. A maker may
// answer null when it cannot show anything now.
TransferProgressMaker SetTransferProgressMaker(TransferProgressMaker maker);
// A progress display: the host's own bar while it lends one (platform::ui::SetProgressDisplay),
// else one from the installed maker (one that shows nothing when there is none).
std::unique_ptr<TransferProgress> MakeTransferProgress();

} // namespace estreader
