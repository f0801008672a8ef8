#pragma once
// A text that must show whole in a fixed box: drawn condensed when it is wider than the box,
// instead of being cut or wrapped.

class QLabel;
class QString;

namespace controls {

// Sets `text` on `label`; when it is wider than the label's contents in the label's font, the font
// is condensed just enough (down to half its width) to take the text on one line.
void setTextCondensedToFit(QLabel& label, const QString& text);

}  // namespace controls
