// The program's command ids as the window layer carries them. Commands keep their own numbers
// (0x8000 and up for the program's, 0xE000 and up for the framework's); wx takes menu, toolbar
// and accelerator ids only below 0x7FFF, so every id from 0x7FFF is moved down by 0x8000 on its
// way into a menu, a toolbar, an accelerator table or a posted event, and moved back where a
// handler reads it. Ids below 0x7000 are never commands of their own (status panes start at
// 30000), so the two ranges cannot meet.
#pragma once

constexpr int ToWxId(unsigned command)
{
    return command >= 0x7FFF ? static_cast<int>(command) - 0x8000 : static_cast<int>(command);
}
constexpr unsigned FromWxId(int id)
{
    return id >= 0 && id < 0x7000 ? static_cast<unsigned>(id) + 0x8000 : static_cast<unsigned>(id);
}
