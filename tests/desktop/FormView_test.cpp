#include "desktop/form/FormView.h"

#include "tests/desktop/DesktopKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

desktop::FormField field(const char* id, jobs::FieldKind kind, bool required = false) {
    desktop::FormField made;
    made.id = QLatin1String(id);
    made.group = QStringLiteral("Group");
    made.label = u'&' + made.id.left(1).toUpper() + made.id.mid(1);
    made.kind = kind;
    made.required = required;
    return made;
}

class FormViewTest : public ::testing::Test {
  protected:
    void show(const QList<desktop::FormField>& fields) {
        form = std::make_unique<desktop::FormView>(fields, context);
        form->resize(900, 600);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    template <class Widget = QWidget>
    Widget* find(const QString& name) {
        for (Widget* widget : form->findChildren<Widget*>(name)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    /// Replaces the text of a field and leaves the focus in it.
    void type(const QString& name, const QString& text) {
        auto* line = find<QLineEdit>(name);
        ASSERT_NE(line, nullptr) << name.toStdString();
        line->setFocus(Qt::TabFocusReason);
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
    }

    void leave() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }

    std::string verdict(const QString& id) {
        const auto* line = find<QLabel>(id + QStringLiteral("Verdict"));
        return line == nullptr ? "none" : line->text().toStdString();
    }

    void drop(const QString& name, const QStringList& paths) { DesktopKit::drop(*find(name), paths); }

    TempFolder folder;
    desktop::Settings settings{folder.path("settings.ini")};
    ScriptedDialogs dialogs{settings};
    desktop::PageContext context{dialogs, settings, QString()};
    std::unique_ptr<desktop::FormView> form;
};

TEST_F(FormViewTest, ChecksAFieldOnlyWhenItLosesTheFocus) {
    folder.write("short.bin", "123");
    folder.write("key.bin", "0123456789abcdef");
    desktop::FormField key = field("key", jobs::FieldKind::inFile, true);
    key.check = [](const QStringList& values) {
        return QFile(values.first()).size() == 16
                   ? jobs::Verdict{jobs::Verdict::Kind::good, QStringLiteral("A key.")}
                   : jobs::Verdict{jobs::Verdict::Kind::fault, QStringLiteral("A key has 16 bytes.")};
    };
    show({key, field("out", jobs::FieldKind::outFile), field("notes", jobs::FieldKind::text)});
    const struct {
        QString id;
        QString path;
        const char* verdict;
    } rows[] = {
        {QStringLiteral("key"), folder.path("none.bin"), "There is no such file."},
        {QStringLiteral("key"), folder.path("none/key.bin"), "The folder of this file isn't there."},
        {QStringLiteral("key"), folder.path("."), "This is a folder; a file is needed."},
        {QStringLiteral("key"), folder.path("short.bin"), "A key has 16 bytes."},
        {QStringLiteral("key"), QString(), ""},
        {QStringLiteral("key"), folder.path("key.bin"), "A key."},
        {QStringLiteral("out"), folder.path("new.bin"), ""},
        {QStringLiteral("out"), folder.path("key.bin"), "The existing file will be replaced."},
        {QStringLiteral("out"), folder.path("key.bin/new.bin"), "The path has a file where a folder should be."},
        {QStringLiteral("out"), folder.path("none/new.bin"), "The folder of this file isn't there."},
        {QStringLiteral("out"), folder.path("."), "This is a folder; the name of a file is needed."},
    };
    for (const auto& row : rows) {
        type(row.id, row.path);
        EXPECT_EQ(verdict(row.id), "") << "while " << row.path.toStdString() << " is typed";
        leave();
        EXPECT_EQ(verdict(row.id), row.verdict) << row.path.toStdString();
    }

    // Typing can clear a fault, but reports none before the field is left.
    type(QStringLiteral("key"), folder.path("none.bin"));
    leave();
    QWidget* line = find(QStringLiteral("key"));
    line->setFocus(Qt::TabFocusReason);
    QTest::keyClick(line, Qt::Key_End);
    QTest::keyClicks(line, QStringLiteral("x"));
    EXPECT_EQ(verdict(QStringLiteral("key")), "There is no such file.");
    type(QStringLiteral("key"), folder.path("key.bin"));
    EXPECT_EQ(verdict(QStringLiteral("key")), "");

    form->setVerdict(QStringLiteral("notes"), {jobs::Verdict::Kind::fault, QStringLiteral("Said.")});
    EXPECT_EQ(form->openPoints().join(u' ').toStdString(), "Out Notes");
    type(QStringLiteral("notes"), QStringLiteral("n"));
    EXPECT_EQ(verdict(QStringLiteral("notes")), "");
    EXPECT_EQ(form->openPoints().join(u' ').toStdString(), "Out");
}

TEST_F(FormViewTest, ReportsMissingFieldsOnDemand) {
    desktop::FormField id = field("id", jobs::FieldKind::fixed, true);
    id.group = QStringLiteral("Device");
    id.check = [](const QStringList& values) {
        return values.first() == QLatin1String("7")
                   ? jobs::Verdict()
                   : jobs::Verdict{jobs::Verdict::Kind::fault, QStringLiteral("Only 7.")};
    };
    show({id, field("key", jobs::FieldKind::inFile, true), field("out", jobs::FieldKind::outFile, true)});
    type(QStringLiteral("id"), QStringLiteral(" 7 "));
    leave();
    find(QStringLiteral("out"))->setFocus();
    EXPECT_EQ(verdict(QStringLiteral("key")), "");
    EXPECT_EQ(form->openPoints(), QStringList({QStringLiteral("Key"), QStringLiteral("Out")}));
    form->focusFirstOpenPoint();
    EXPECT_EQ(QApplication::focusWidget(), find(QStringLiteral("key")));
    EXPECT_EQ(verdict(QStringLiteral("key")), "A file is needed here.");
    EXPECT_EQ(find(QStringLiteral("out"))->accessibleDescription().toStdString(),
              "The name of a file to write is needed here.");

    type(QStringLiteral("id"), QStringLiteral("8"));
    leave();
    form->setShown(QStringLiteral("id"), false);
    form->setEditable(QStringLiteral("key"), false);
    EXPECT_EQ(form->openPoints(), QStringList(QStringLiteral("Out")));
    EXPECT_EQ(form->values(QStringLiteral("id")), QStringList(QStringLiteral("8")));
    for (const QLabel* label : form->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->isVisible() && (label->text() == QLatin1String("Device") || label->text() == id.label));
    }
    form->setShown(QStringLiteral("id"), true);
    EXPECT_EQ(form->openPoints(), QStringList({QStringLiteral("Id"), QStringLiteral("Out")}));
}

TEST_F(FormViewTest, ReportsAReasonForAFieldThatACheckNeeds) {
    desktop::FormField device = field("device", jobs::FieldKind::choice, true);
    device.choices = {{QString(), QStringLiteral("Choose a device")}, {QStringLiteral("1"), QStringLiteral("One")}};
    device.initial = {QString()};
    desktop::FormField files = field("files", jobs::FieldKind::inFiles);
    files.judgesEmpty = true;
    files.check = [](const QStringList& values) {
        return values.isEmpty() ? jobs::Verdict{jobs::Verdict::Kind::missing, QString()} : jobs::Verdict();
    };
    show({device, files});
    const auto frame = [this] { return find(QStringLiteral("device"))->grab().toImage().pixelColor(0, 8); };
    form->focusFirstOpenPoint();
    EXPECT_EQ(verdict(QStringLiteral("device")), "Choose one from the list.");
    EXPECT_EQ(verdict(QStringLiteral("files")), "A file is needed here.");
    find(QStringLiteral("files"))->setFocus();
    EXPECT_EQ(frame(), desktop::Theme::color(desktop::ThemeColor::fault));
    form->setValues(QStringLiteral("device"), {QStringLiteral("1")});
    EXPECT_EQ(verdict(QStringLiteral("device")), "");
    EXPECT_NE(frame(), desktop::Theme::color(desktop::ThemeColor::fault));
}

TEST_F(FormViewTest, WarnsOfAKeyThatEveryUserCanRead) {
    desktop::FormField key = field("key", jobs::FieldKind::inFile, true);
    key.secret = true;
    key.check = [](const QStringList& /*values*/) {
        return jobs::Verdict{jobs::Verdict::Kind::good, QStringLiteral("16 bytes")};
    };
    desktop::FormField pem = field("pem", jobs::FieldKind::inFile);
    pem.role = jobs::PathRole::key;
    show({key, pem});
    folder.write("public.pem", "-----BEGIN PUBLIC KEY-----\n");
    constexpr QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
    const struct {
        const char* field;
        const char* file;
        const char* content;
        QFile::Permissions permissions;
        const char* says;
    } rows[] = {
        {"key", "key.bin", "k", own | QFile::ReadOther, "16 bytes. Every user of this computer can read “key.bin”."},
        {"key", "key.bin", "k", own | QFile::ReadGroup, "16 bytes"},
        {"pem", "own.pem", "-----BEGIN EC PRIVATE KEY-----\n", own | QFile::ReadOther,
         "Every user of this computer can read “own.pem”."},
        {"pem", "own.pem", "-----BEGIN EC PRIVATE KEY-----\n", own, ""},
        {"pem", "public.pem", "-----BEGIN PUBLIC KEY-----\n", own | QFile::ReadOther, ""},
    };
    for (const auto& row : rows) {
        const QString path = folder.write(row.file, row.content);
        ASSERT_TRUE(QFile::setPermissions(path, row.permissions));
        form->setValues(QLatin1String(row.field), {path});
        EXPECT_EQ(verdict(QLatin1String(row.field)), row.says);
    }
    EXPECT_TRUE(form->openPoints().isEmpty()) << "a warning stops nothing";
}

TEST_F(FormViewTest, FilesAreChosenOrDroppedAndRowsRemoved) {
    folder.write("a.hex", "a");
    folder.write("b.hex", "b");
    desktop::FormField files = field("files", jobs::FieldKind::inFiles, true);
    files.besideLabel = QStringLiteral("Address");
    show({files, field("key", jobs::FieldKind::inFile)});
    QSignalSpy edited(form.get(), &desktop::FormView::edited);
    QSignalSpy left(form.get(), &desktop::FormView::left);
    const QString a = folder.path("a.hex");
    const QString b = folder.path("b.hex");
    const QString id = QStringLiteral("files");

    dialogs.paths = {a, b};
    QTest::keyClick(find(QStringLiteral("filesBrowse")), Qt::Key_Space);
    EXPECT_EQ(form->values(id), QStringList({a, QString(), b, QString()}));
    form->setValues(id, {});
    edited.clear();
    left.clear();
    dialogs.asked.clear();
    drop(id, {a, b});
    EXPECT_EQ(form->values(id), QStringList({a, QString(), b, QString()}));
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(left.count(), 1);
    type(QStringLiteral("files2Beside"), QStringLiteral("@0x100"));
    QTest::keyClick(find(QStringLiteral("filesAdd")), Qt::Key_Space);
    type(QStringLiteral("files3"), folder.path("none"));
    EXPECT_EQ(left.count(), 1) << "going about within the field isn't leaving it";
    find(QStringLiteral("key"))->setFocus();
    EXPECT_EQ(verdict(id), "“none”: There is no such file.");
    for (const char* row : {"files3Remove", "filesRemove"}) {
        QTest::keyClick(find(QLatin1String(row)), Qt::Key_Space);
    }
    EXPECT_EQ(form->values(id), QStringList({b, QStringLiteral("@0x100")}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), find(id)) << "the mnemonic leads to the first row that is left";

    drop(QStringLiteral("key"), {a, b});
    EXPECT_EQ(form->values(QStringLiteral("key")), QStringList()) << "one path isn't two";
    drop(QStringLiteral("key"), {a});
    EXPECT_EQ(form->values(QStringLiteral("key")), QStringList(a));
    dialogs.paths = {b};
    QTest::keyClick(find(QStringLiteral("keyBrowse")), Qt::Key_Space);
    QTest::keyClick(find(QStringLiteral("keyBrowse")), Qt::Key_Space);
    EXPECT_EQ(dialogs.asked.value(0), QStringLiteral("Browse for key"));
    EXPECT_EQ(form->values(QStringLiteral("key")), QStringList(b)) << "giving up a dialog changes nothing";
}

TEST_F(FormViewTest, TabGoesInTheOrderOfTheTableAndEveryPartIsNamed) {
    desktop::FormField choice = field("choice", jobs::FieldKind::choice);
    choice.choices = {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}};
    desktop::FormField files = field("files", jobs::FieldKind::inFiles);
    files.besideLabel = QStringLiteral("Address");
    files.initial = QStringList({QStringLiteral("x"), QString(), QStringLiteral("y"), QString()});
    show({field("text", jobs::FieldKind::text), files, choice, field("box", jobs::FieldKind::check),
          field("made", jobs::FieldKind::folder)});
    const QStringList order = {
        QStringLiteral("text"),         QStringLiteral("files"),        QStringLiteral("filesBrowse"),
        QStringLiteral("filesBeside"),  QStringLiteral("filesRemove"),  QStringLiteral("files2"),
        QStringLiteral("files2Browse"), QStringLiteral("files2Beside"), QStringLiteral("files2Remove"),
        QStringLiteral("filesAdd"),     QStringLiteral("choice"),       QStringLiteral("box"),
        QStringLiteral("made"),         QStringLiteral("madeBrowse"),
    };
    find(order.first())->setFocus();
    QSet<QString> names;
    for (const QString& name : order) {
        const QWidget* part = QApplication::focusWidget();
        EXPECT_EQ(part->objectName(), name);
        EXPECT_FALSE(part->accessibleName().isEmpty()) << name.toStdString();
        names.insert(part->accessibleName());
        leave();
    }
    EXPECT_EQ(names.size(), order.size()) << "each part has a name of its own";
    EXPECT_EQ(QApplication::focusWidget(), find(order.first()));
    EXPECT_EQ(form->values(QStringLiteral("choice")), QStringList(QStringLiteral("a")));
}

}  // namespace
