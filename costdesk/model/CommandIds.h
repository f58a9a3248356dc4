// The program's command ids as the window layer carries them. Commands keep their own numbers
// (0x8000 and up for the program's, 0xE000 and up for the framework's); wx takes menu, toolbar
// and accelerator ids only below 0x7FFF, and uses the low ids itself (its standard ids end at
// 5999; a print preview's buttons are 1 to 10). So the two blocks of commands move into a window
// range of their own above the toolkit's: 0x8000..0x9FFF to 0x2000..0x3FFF and 0xE000..0xFFFF to
// 0x4000..0x5FFF, on their way into a menu, a toolbar, an accelerator table or a posted event, and
// back where a handler reads them. Every other id (the toolkit's, status panes from 30000, a
// dialog's controls) passes both ways unchanged, so a toolkit window's buttons never read as
// program commands.
#pragma once

constexpr int ToWxId(unsigned command)
{
    if (command >= 0x8000 && command < 0xA000) return static_cast<int>(command - 0x8000) + 0x2000;
    if (command >= 0xE000 && command <= 0xFFFF) return static_cast<int>(command - 0xE000) + 0x4000;
    return static_cast<int>(command);
}
constexpr unsigned FromWxId(int id)
{
    if (id >= 0x2000 && id < 0x4000) return static_cast<unsigned>(id - 0x2000) + 0x8000;
    if (id >= 0x4000 && id < 0x6000) return static_cast<unsigned>(id - 0x4000) + 0xE000;
    return static_cast<unsigned>(id);
}
