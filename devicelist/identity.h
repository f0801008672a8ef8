#pragma once
// The control's identity, for hosts that create it by class (automation bindings, registries).

namespace scanlist {

inline constexpr const char* kTypeLibraryName = "CTRListDevice";
inline constexpr const char* kTypeLibraryId = "{2D94E6B1-57A8-4C3F-8B61-E0A7F5C2D913}";
inline constexpr const char* kControlClassName = "CTRList";
inline constexpr const char* kControlClassId = "{5B18C3F9-A24E-4E86-9D37-6F2B8E1A0C54}";
inline constexpr const char* kDefaultInterfaceName = "_CTRList";
inline constexpr const char* kDefaultInterfaceId = "{8F63A0D2-1C9B-4A57-B4E8-D3925F7C6B1A}";
// The control raises no events; its event interface exists so hosts can bind to it.
inline constexpr const char* kEventInterfaceName = "__CTRList";
inline constexpr const char* kEventInterfaceId = "{3A7D29E5-B80C-4F14-A6C3-8E51D4B9F207}";

}  // namespace scanlist
