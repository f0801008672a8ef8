#pragma once
// The two small row pictures (16 x 14 pixels), drawn in code so they scale with the screen.

#include <QPixmap>

#include "devicelist/device_list_model.h"
#include "devicelist/scanlist_export.h"

namespace scanlist {

inline constexpr int kRowPictureWidth = 16;
inline constexpr int kRowPictureHeight = 14;

// A bench instrument seen from the front: lit green with a link mark when connected, grey
// otherwise. `devicePixelRatio` > 1 draws a sharper picture of the same logical size.
SCANLIST_EXPORT QPixmap rowPicture(RowPicture picture, qreal devicePixelRatio = 1.0);

}  // namespace scanlist
