// The one description of the ticket fields against the tables as they are
// created: every stored screen field and every report column names a field
// of WData, Detail or its code table of the same kind, so a field renamed or
// retyped in one place and not the other is caught here, not at a save.
#include "weighing/ticket_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "weighing/ticket_tables.h"

using namespace wb;

namespace {

const dbf::FieldDef* find(const std::vector<dbf::FieldDef>& fields, std::string_view name) {
  for (const dbf::FieldDef& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

TEST(TicketFields, StoredFieldsNameTableFieldsOfTheirKind) {
  const std::vector<dbf::FieldDef> header = wdataFields();
  const std::vector<dbf::FieldDef> line = detailFields();
  std::set<std::string> names;
  for (const TicketField& f : ticketFields()) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(names.insert(f.name).second) << "described twice";
    EXPECT_EQ(ticketField(f.name), &f);
    if (f.codeName) {
      EXPECT_STREQ(f.field, "NAME");
      continue;
    }
    if (f.save != FieldSave::Never) {
      ASSERT_NE(f.table, nullptr);
      const std::string_view table = f.table;
      ASSERT_TRUE(table == kWDataAlias || table == kDetailAlias);
      EXPECT_EQ(f.line, table == kDetailAlias);
      const dbf::FieldDef* def = find(f.line ? line : header, f.field);
      ASSERT_NE(def, nullptr) << f.field;
      EXPECT_EQ(def->type, f.type);
    }
    // What can be typed is saved; a number shows a picture.
    if (f.takesEntries()) {
      EXPECT_NE(f.save, FieldSave::Never);
    }
    if (f.type == 'N') {
      EXPECT_NE(f.pictureSetting, nullptr);
    }
    if (f.check == FieldCheck::Code) {
      const TicketField* name = ticketField(f.nameVariable);
      ASSERT_NE(name, nullptr);
      EXPECT_TRUE(name->codeName);
      EXPECT_EQ(name->line, f.line);
    }
  }
  EXPECT_EQ(names.size(), kTicketFieldCount);
  EXPECT_EQ(ticketField("cdtare"), ticketField("CDTARE"));
  EXPECT_EQ(ticketField("CNOTHING"), nullptr);
}

TEST(TicketFields, ReportColumnsTakeTheirSourcesKindAndWidth) {
  const std::vector<dbf::FieldDef> header = wdataFields();
  const std::vector<dbf::FieldDef> line = detailFields();
  const std::vector<dbf::FieldDef> made = reportColumnFields();
  ASSERT_EQ(made.size(), reportColumns().size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    const ReportColumn& c = reportColumns()[i];
    SCOPED_TRACE(c.name);
    const dbf::FieldDef* source = find(std::string_view(c.table) == kDetailAlias ? line : header, c.field);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(made[i].name, c.name);
    EXPECT_EQ(made[i].type, source->type);
    EXPECT_EQ(made[i].decimals, source->decimals);
    EXPECT_EQ(made[i].width, c.width > 0 ? c.width : source->width);
  }
  EXPECT_EQ(made[0].width, 100);  // IDCode, wider than WData's
}

TEST(TicketFields, EnabledFollowsTheStateAndTheProcessDigits) {
  const TicketField& idCode = *ticketField("CIDCODE");
  const TicketField& remark1 = *ticketField("CREMARK1");
  const TicketField& product = *ticketField("CPRODUCT");
  const TicketField& gross = *ticketField("CDGROSS");
  for (int step : {kNewTicket, kEditingTicket}) {
    EXPECT_TRUE(idCode.enabledIn(step, ""));
    EXPECT_TRUE(remark1.enabledIn(step, "1"));
    EXPECT_FALSE(remark1.enabledIn(step, "23456"));
  }
  EXPECT_FALSE(idCode.enabledIn(kNewLine, "123456"));
  EXPECT_TRUE(product.enabledIn(kNewLine, ""));
  EXPECT_FALSE(product.enabledIn(kBrowsing, "123456"));
  EXPECT_FALSE(gross.enabledIn(kNewTicket, "123456"));  // only the weight dialog fills it
}

}  // namespace
