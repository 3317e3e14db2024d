#pragma once
// Checks a printed PDF for what makes a document hard to read, on what the
// PDF itself holds: every word's box (pdftotext -bbox-layout), the size of
// every text run (pdftohtml -xml at three times zoom, so sizes come to a
// third of a point) and every stroked line (the PDF's drawing operations, as
// pdftocairo -svg writes them out in page coordinates). It reports words
// that overlap each other, text below a size, words outside the page, and
// rule lines that run through a word.
//
// Also keeps what a person looks at: the PDF and a PNG render of each page.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTransform>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "queue_fixture.h"

namespace wbtest {

// A word's box in points from the page's top-left corner.
struct LaidWord {
  int page = 0;
  QRectF box;
  std::string text;
};

// A straight stroked segment, in points from the page's top-left corner.
struct RuleLine {
  int page = 0;
  QPointF from, to;
};

struct PdfLayout {
  std::vector<PdfPage> pages;
  std::vector<LaidWord> words;
  std::vector<std::pair<double, std::string>> runs;  // size in points, text of a text run
  std::vector<RuleLine> rules;
};

inline std::vector<LaidWord> layoutWords(const std::string& pdf) {
  const QString xml = QString::fromStdString(runTool("pdftotext", {"-bbox-layout", QString::fromStdString(pdf), "-"}));
  std::vector<LaidWord> words;
  int page = 0;
  QRegularExpression re(
      R"RE(<page |<word xMin="([\d.\-]+)" yMin="([\d.\-]+)" xMax="([\d.\-]+)" yMax="([\d.\-]+)">([^<]*)</word>)RE");
  for (auto it = re.globalMatch(xml); it.hasNext();) {
    auto m = it.next();
    if (m.captured(0).startsWith("<page")) {
      ++page;
      continue;
    }
    const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
    const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
    QString text = m.captured(5);
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
    words.push_back({page, QRectF(QPointF(x0, y0), QPointF(x1, y1)), text.toStdString()});
  }
  return words;
}

// Every text run with the size of its font, to a third of a point (pdftohtml
// gives whole sizes and zooms three times at most).
inline std::vector<std::pair<double, std::string>> textRuns(const std::string& pdf) {
  constexpr double kZoom = 3;
  const QString xml = QString::fromStdString(
      runTool("pdftohtml", {"-xml", "-i", "-zoom", QString::number(kZoom), "-stdout", QString::fromStdString(pdf)}));
  // A Type 3 font (glyph outlines, as the queue's PostScript path makes of
  // some glyphs) is sized by its own matrix, which pdftohtml does not read:
  // only fonts that pdffonts names are measured. Their text is measured in
  // the same document printed to a file.
  const QString fonts = QString::fromStdString(runTool("pdffonts", {QString::fromStdString(pdf)}));
  std::map<QString, double> sizes;
  QRegularExpression spec(R"RE(<fontspec id="(\d+)" size="([\d.\-]+)" family="([^"]*)")RE");
  for (auto it = spec.globalMatch(xml); it.hasNext();) {
    auto m = it.next();
    if (!fonts.contains(m.captured(3))) continue;
    sizes[m.captured(1)] = m.captured(2).toDouble() / kZoom;
  }
  std::vector<std::pair<double, std::string>> runs;
  QRegularExpression run(R"RE(<text [^>]*font="(\d+)">(.*?)</text>)RE");
  for (auto it = run.globalMatch(xml); it.hasNext();) {
    auto m = it.next();
    QString text = m.captured(2);
    text.remove(QRegularExpression("<[^>]*>"));
    if (text.trimmed().isEmpty() || !sizes.count(m.captured(1))) continue;
    runs.emplace_back(sizes[m.captured(1)], text.toStdString());
  }
  return runs;
}

namespace layout_detail {

inline QTransform parseTransform(const QString& t) {
  QRegularExpression re(R"(matrix\(\s*([^,\s]+)[,\s]+([^,\s]+)[,\s]+([^,\s]+)[,\s]+([^,\s]+)[,\s]+([^,\s]+)[,\s]+([^,\s\)]+)\s*\))");
  auto m = re.match(t);
  if (!m.hasMatch()) return {};
  return QTransform(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                    m.captured(4).toDouble(), m.captured(5).toDouble(), m.captured(6).toDouble());
}

// The straight pieces of an SVG path (absolute M, L, H, V, Z as cairo writes
// them; curves end a piece without giving one).
inline std::vector<std::pair<QPointF, QPointF>> straightPieces(const QString& d) {
  std::vector<std::pair<QPointF, QPointF>> out;
  QRegularExpression token(R"([MLHVCZmlhvcz]|-?[\d.]+(?:e-?\d+)?)");
  std::vector<QString> t;
  for (auto it = token.globalMatch(d); it.hasNext();) t.push_back(it.next().captured(0));
  QPointF cur, start;
  QChar cmd;
  std::size_t i = 0;
  auto num = [&](double& v) {
    if (i >= t.size() || t[i].front().isLetter()) return false;
    v = t[i++].toDouble();
    return true;
  };
  while (i < t.size()) {
    if (t[i].front().isLetter()) cmd = t[i++].front();
    double x = 0, y = 0;
    switch (cmd.toLatin1()) {
      case 'M':
        if (!num(x) || !num(y)) return out;
        cur = start = QPointF(x, y);
        cmd = 'L';  // further pairs are lines
        break;
      case 'L':
        if (!num(x) || !num(y)) return out;
        out.emplace_back(cur, QPointF(x, y));
        cur = QPointF(x, y);
        break;
      case 'H':
        if (!num(x)) return out;
        out.emplace_back(cur, QPointF(x, cur.y()));
        cur.setX(x);
        break;
      case 'V':
        if (!num(y)) return out;
        out.emplace_back(cur, QPointF(cur.x(), y));
        cur.setY(y);
        break;
      case 'C': {
        double v[6];
        for (double& n : v)
          if (!num(n)) return out;
        cur = QPointF(v[4], v[5]);
        break;
      }
      case 'Z':
        if (cur != start) out.emplace_back(cur, start);
        cur = start;
        break;
      default:
        return out;  // relative commands: cairo does not write them
    }
  }
  return out;
}

inline bool stroked(const QXmlStreamAttributes& a) {
  const QString style = a.value("style").toString();
  const QString stroke = a.hasAttribute("stroke") ? a.value("stroke").toString()
                                                  : QRegularExpression("stroke:\\s*([^;]+)").match(style).captured(1);
  return !stroke.isEmpty() && stroke.trimmed() != "none";
}

}  // namespace layout_detail

// The stroked straight lines of every page. Text is drawn from glyph
// definitions (kept apart in the SVG's defs), so what is left is drawing.
inline std::vector<RuleLine> ruleLines(const std::string& pdf, const std::string& scratch) {
  std::vector<RuleLine> rules;
  const int pageCount = static_cast<int>(pdfPages(pdf).size());
  for (int page = 1; page <= pageCount; ++page) {
    const QString svg = QString::fromStdString(scratch + "-" + std::to_string(page) + ".svg");
    runTool("pdftocairo", {"-svg", "-f", QString::number(page), "-l", QString::number(page),
                           QString::fromStdString(pdf), svg});
    QFile f(svg);
    if (!f.open(QIODevice::ReadOnly)) continue;
    QXmlStreamReader xml(&f);
    std::vector<QTransform> stack{QTransform()};
    int hidden = 0;  // depth inside defs, symbols and clip paths
    while (!xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement()) {
        const auto name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        const QTransform local = layout_detail::parseTransform(a.value("transform").toString());
        const QTransform here = local * stack.back();
        stack.push_back(here);
        if (name == u"defs" || name == u"symbol" || name == u"clipPath" || name == u"mask" || name == u"pattern")
          ++hidden;
        if (hidden == 0 && name == u"path" && layout_detail::stroked(a))
          for (const auto& [p, q] : layout_detail::straightPieces(a.value("d").toString()))
            rules.push_back({page, here.map(p), here.map(q)});
      } else if (xml.isEndElement()) {
        const auto name = xml.name();
        if (name == u"defs" || name == u"symbol" || name == u"clipPath" || name == u"mask" || name == u"pattern")
          --hidden;
        stack.pop_back();
      }
    }
    f.close();
    QFile::remove(svg);
  }
  return rules;
}

inline PdfLayout readLayout(const std::string& pdf, const std::string& scratch) {
  return {pdfPages(pdf), layoutWords(pdf), textRuns(pdf), ruleLines(pdf, scratch)};
}

// Whether a segment passes through the inside of a box shrunk by `inset`.
inline bool crosses(const RuleLine& r, QRectF box, double inset) {
  box = box.adjusted(inset, inset, -inset, -inset);
  if (box.isEmpty()) return false;
  // Clip the segment to the box (Liang-Barsky).
  double t0 = 0, t1 = 1;
  const double dx = r.to.x() - r.from.x(), dy = r.to.y() - r.from.y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {r.from.x() - box.left(), box.right() - r.from.x(), r.from.y() - box.top(),
                       box.bottom() - r.from.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] <= 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  return t0 < t1;
}

// Everything that makes the document hard to read, one line each; empty
// when it is clean. Boxes that share an edge, or meet by less than
// `tolerance` points, do not count as overlapping.
inline std::vector<std::string> readabilityProblems(const PdfLayout& l, double minimumPoints, double tolerance = 0.3) {
  std::vector<std::string> out;
  auto where = [](const LaidWord& w) {
    char b[96];
    std::snprintf(b, sizeof b, " (page %d at %.1f,%.1f-%.1f,%.1f)", w.page, w.box.left(), w.box.top(),
                  w.box.right(), w.box.bottom());
    return w.text + b;
  };
  for (std::size_t i = 0; i < l.words.size(); ++i) {
    const LaidWord& a = l.words[i];
    for (std::size_t j = i + 1; j < l.words.size(); ++j) {
      const LaidWord& b = l.words[j];
      if (a.page != b.page) continue;
      const QRectF both = a.box.intersected(b.box);
      if (both.width() > tolerance && both.height() > tolerance)
        out.push_back("overlap: " + where(a) + " and " + where(b));
    }
    if (a.page >= 1 && a.page <= static_cast<int>(l.pages.size())) {
      const PdfPage& p = l.pages[static_cast<std::size_t>(a.page - 1)];
      if (a.box.left() < -tolerance || a.box.top() < -tolerance || a.box.right() > p.width + tolerance ||
          a.box.bottom() > p.height + tolerance)
        out.push_back("outside the page: " + where(a));
    }
    for (const RuleLine& r : l.rules)
      if (r.page == a.page && crosses(r, a.box, tolerance)) {
        char b[96];
        std::snprintf(b, sizeof b, " by the line %.1f,%.1f-%.1f,%.1f", r.from.x(), r.from.y(), r.to.x(), r.to.y());
        out.push_back("struck through: " + where(a) + b);
        break;
      }
  }
  for (const auto& [size, text] : l.runs)
    if (size < minimumPoints) out.push_back("too small (" + std::to_string(size) + " pt): " + text);
  return out;
}

// Keeps a PDF and a PNG of each of its pages in `folder` under `stem`.
inline void keepForReview(const std::string& pdf, const std::string& folder, const std::string& stem, int dpi = 72) {
  QDir().mkpath(QString::fromStdString(folder));
  const QString target = QString::fromStdString(folder + "/" + stem);
  QFile::remove(target + ".pdf");
  QFile::copy(QString::fromStdString(pdf), target + ".pdf");
  runTool("pdftoppm", {"-r", QString::number(dpi), "-png", QString::fromStdString(pdf), target});
}

}  // namespace wbtest
