#pragma once
// The storage map for assistive technology: the map view reads as one element whose children are the first 200 items
// of the focus folder (in the summary's order), each a button named "<name>, <size>" that goes inside the item when
// pressed and offers the action "Select".

namespace vellumin::diskmap {

// Installs the accessibility factory for DiskMapView once per process.
void installMapAccessibility();

} // namespace vellumin::diskmap
