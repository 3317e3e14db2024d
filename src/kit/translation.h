#pragma once
// The program's own translation of the Qt dialogs it shows (the printer
// dialog with its properties, the font dialog) and of the captions it owns
// in the kit (the preview's tool bar), so that a screen speaks one language.
// Qt ships no Thai translation; ours is a Qt Linguist file (.ts) built into
// the program and read when a language is chosen.
//
// Qt's standard buttons (OK, Cancel, Yes, No) keep the program's own labels
// (useStandardButtonWords); this translation does not answer for them.
#include <QHash>
#include <QString>
#include <QTranslator>

namespace wb::kit {

// Answers Qt's translation requests from a .ts file: by context, source
// text and disambiguating comment, else by context and source text alone.
class TsTranslator final : public QTranslator {
 public:
  // False (and nothing loaded) when the file cannot be read or holds no message.
  bool loadTs(const QString& path);
  bool isEmpty() const override { return texts_.isEmpty(); }
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override;
  qsizetype size() const { return texts_.size(); }

 private:
  QHash<QString, QString> texts_;
};

// The translation file built in for a label language, or "" when the
// language has none (English, the Qt dialogs' own words, has none).
QString qtTranslationFile(int language);

// Installs the translation of `language` for the whole program, replacing
// the one installed before; a language without one removes it. False when
// the language has a file that cannot be read. With a translation, Qt's own
// dialogs are used instead of the desktop's (a desktop file dialog, such as
// the one behind the printer dialog's "...", would speak the desktop's
// language, not ours).
bool useQtTranslation(int language);

}  // namespace wb::kit
