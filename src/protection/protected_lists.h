// The four lists of protected items, which live as long as the library is loaded.
#pragma once

#include "protection/path_list.h"

namespace orvane {

class CProtectedProcessList final : public CProtectedItemList<ProtectedProcessItem> {
    using Item = ProtectedProcessItem;

public:
    void DumpInfo(const Item& element) const override;

private:
    bool CopyItem(Item& element, const Item& item) const override;
    bool IsValidItem(const Item& item) const override;
    bool IsEqualItem(const Item& a, const Item& b) const override { return a.ProcessId == b.ProcessId; }
    uint32_t HashItem(const Item& item) const override { return static_cast<uint32_t>(item.ProcessId); }
    bool Match(MatchKind kind, const Item& element, const Item& query, const EventReport* report) const override;
};

class CProtectedRegistryList final : public CProtectedPathList<ProtectedPathItem> {
public:
    void DumpInfo(const ProtectedPathItem& element) const override;

private:
    bool IsDirectChild(std::wstring_view rest, const EventReport* report) const override;
};

class CProtectedFileList final : public CProtectedPathList<ProtectedPathItem> {
public:
    void DumpInfo(const ProtectedPathItem& element) const override;
};

// A query carries one of a path, a base name and a key.
struct ProtectedImageItem : ProtectedPathItem {
    bool IsFile = false;
    const wchar_t* pwszBaseName = nullptr; // of an element: within its path, and none for a directory
    uint32_t ulBaseNameChCount = 0;
    HKEY hKey = nullptr;
};

class CProtectedImageList final : public CProtectedPathList<ProtectedImageItem> {
    using Item = ProtectedImageItem;

public:
    void DumpInfo(const Item& element) const override;

private:
    bool CopyItem(Item& element, const Item& item) const override;
    bool IsValidItem(const Item& item) const override;
    bool Match(MatchKind kind, const Item& element, const Item& query, const EventReport* report) const override;
    const Entry* Search(MatchKind kind, const Item& query, const EventReport* report) const override;

    static bool MatchSubKeyInfo(const Item& element, const Item& query);
    static bool MatchPathFirstComponentInfo(const Item& element, const Item& query);
};

CProtectedProcessList& ProtectedProcesses();
CProtectedRegistryList& ProtectedKeys();
CProtectedFileList& ProtectedFiles();
CProtectedImageList& ProtectedImages();

// The protection flag of a process that is in the list.
std::optional<uint32_t> FindProtectedProcess(uint64_t processId);
bool IsProtectedFile(std::wstring_view path);

} // namespace orvane
