/*
 * Loads a Qt Linguist .ts file into a hash and installs it as the program's single extra
 * translator. loadTs walks the XML one element at a time, keeps the current context and the fields
 * of the message being read, and stores each finished translation when its message element closes.
 * translate looks up the full key first and falls back to the key without a comment.
 * useQtTranslation removes any translator it installed earlier before loading the next one.
 */
#include "kit/translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>
#include <memory>

namespace wb::kit {

namespace {
QString key(const QString& context, const QString& source, const QString& comment) {
  // Fields are joined with U+001F, so ("a","bc") and ("ab","c") give different keys unless a field
  // itself holds that character.
  return context + QChar(0x1f) + source + QChar(0x1f) + comment;
}

// Owns the installed translator between calls; Qt holds only the raw pointer.
std::unique_ptr<TsTranslator>& installed() {
  static std::unique_ptr<TsTranslator> t;
  return t;
}
}  // namespace

bool TsTranslator::loadTs(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QHash<QString, QString> texts;
  QXmlStreamReader xml(&file);
  QString context, source, comment, translation;
  bool unfinished = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto name = xml.name();
      if (name == u"name") {
        context = xml.readElementText();
      } else if (name == u"message") {
        source.clear(), comment.clear(), translation.clear();
        unfinished = false;
      } else if (name == u"source") {
        source = xml.readElementText();
      } else if (name == u"comment") {
        comment = xml.readElementText();
      } else if (name == u"translation") {
        // A translation marked unfinished is read but never stored.
        unfinished = xml.attributes().value("type") == u"unfinished";
        translation = xml.readElementText();
      }
    } else if (xml.isEndElement() && xml.name() == u"message") {
      // Each message is stored twice: under its comment and under an empty comment. A lookup
      // without a disambiguation then still finds a commented message, and a later message with
      // the same source replaces that fallback entry.
      if (!translation.isEmpty() && !unfinished) {
        texts.insert(key(context, source, comment), translation);
        texts.insert(key(context, source, QString()), translation);
      }
    }
  }
  // On failure texts_ keeps whatever it held before.
  if (xml.hasError() || texts.isEmpty()) return false;
  texts_ = std::move(texts);
  return true;
}

QString TsTranslator::translate(const char* context, const char* source, const char* disambiguation, int) const {
  if (!context || !source) return {};
  const QString c = QString::fromUtf8(context), s = QString::fromUtf8(source);
  if (disambiguation && *disambiguation) {
    auto it = texts_.constFind(key(c, s, QString::fromUtf8(disambiguation)));
    if (it != texts_.constEnd()) return *it;
  }
  return texts_.value(key(c, s, QString()));
}

QString qtTranslationFile(int language) { return language == 2 ? QStringLiteral(":/wb/translations/qt_th.ts") : QString(); }

bool useQtTranslation(int language) {
  std::unique_ptr<TsTranslator>& current = installed();
  // The translator is removed from Qt before it is destroyed, so Qt never keeps a pointer to a
  // deleted object.
  if (current) QCoreApplication::removeTranslator(current.get());
  current.reset();
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
  const QString file = qtTranslationFile(language);
  // A language without a file leaves no translator installed and native dialogs turned on.
  if (file.isEmpty()) return true;
  auto t = std::make_unique<TsTranslator>();
  if (!t->loadTs(file)) return false;
  QCoreApplication::installTranslator(t.get());
  current = std::move(t);
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
  return true;
}

}  // namespace wb::kit
