/*
 * Moves registry content between REGEDIT4 text and the stores of the roots, with a tree of Key
 * objects in between. An import parses the whole text into one tree per root before it opens a
 * store, then merges each tree in a write call of its own. An export resolves the path and loads
 * the tree inside one snapshot, and formats the text after the store is released.
 */
#include "platform/registry/regtext.h"

#include "platform/registry/hive.h"
#include "platform/registry/store.h"

namespace platform::registry {

using detail::Key;
using detail::KeyId;
using detail::Store;

namespace {

LSTATUS LoadTree(Store& store, KeyId id, Key& key)
{
    LSTATUS status = store.EachValue(id, [&](std::string_view name, DWORD type, std::string_view data) {
        key.values.push_back(detail::Value{std::string(name), type, std::string(data)});
    });
    if (status != ERROR_SUCCESS) return status;
    return store.EachSubkey(id, [&](KeyId child, std::string_view name) -> LSTATUS {
        auto sub = std::make_unique<Key>();
        sub->name = name;
        // The reference is taken before the move: sub is null afterwards, while the Key itself
        // stays where it is on the heap.
        Key& made = *sub;
        key.subkeys.emplace(std::string(name), std::move(sub));
        return LoadTree(store, child, made); // depth is bounded by the store's 512 levels
    });
}

} // namespace

LSTATUS ImportRegText(std::string_view text, std::vector<std::string>* problems)
{
    std::string_view first = text.substr(0, text.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (first != "REGEDIT4") return ERROR_BAD_FORMAT;
    Key roots[detail::kRootCount];
    bool named[detail::kRootCount] = {};
    detail::ParseRegText(
        text,
        [&](std::string_view rootName) -> Key* {
            int i = detail::RootIndex(rootName);
            if (i < 0) return nullptr;
            named[i] = true;
            return &roots[i];
        },
        problems);
    for (int i = 0; i < detail::kRootCount; ++i) {
        // A root the text does not name is skipped, so its store is not opened or created.
        if (!named[i]) continue;
        LSTATUS status = detail::WithStore(i, true, [&](Store& store) {
            return detail::StoreTree(store, detail::kRootKey, 0, roots[i]);
        });
        // Roots written earlier in the loop are already committed and stay changed.
        if (status != ERROR_SUCCESS) return status;
    }
    return ERROR_SUCCESS;
}

LSTATUS ExportRegText(std::string_view keyPath, std::string& text)
{
    text.clear();
    size_t sep = keyPath.find('\\');
    int root = detail::RootIndex(keyPath.substr(0, sep));
    if (root < 0) return ERROR_INVALID_PARAMETER;
    std::vector<std::string_view> parts;
    while (sep != std::string_view::npos) {
        size_t next = keyPath.find('\\', sep + 1);
        // For "HKEY_CURRENT_USER\Software\Maker" sep is 17 and next 26, giving 8 characters from
        // 18, "Software". Empty parts from doubled or trailing backslashes are dropped.
        std::string_view part = keyPath.substr(sep + 1, next == std::string_view::npos ? next : next - sep - 1);
        if (!part.empty()) parts.push_back(part);
        sep = next;
    }
    Key key;
    std::string path = detail::RootName(root);
    LSTATUS status = detail::WithStore(root, false, [&](Store& store) {
        return store.Snapshot([&]() -> LSTATUS {
            KeyId id = detail::kRootKey;
            std::string stored;
            for (std::string_view part : parts) {
                if (LSTATUS s = store.FindKey(id, part, id, &stored); s != ERROR_SUCCESS) return s;
                // The exported path takes the stored spelling, not the caller's.
                path.append(1, '\\').append(stored);
            }
            return LoadTree(store, id, key);
        });
    });
    if (status != ERROR_SUCCESS) return status;
    text = detail::WriteRegText(key, path);
    return ERROR_SUCCESS;
}

} // namespace platform::registry
