// The operator window's export of the operation log: the file chosen, the question before
// anything is replaced, and the writing.
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/NameEntry.h"
#include "ui/TrevanoDlg.h"

namespace {

// Empty when nothing is there to be replaced. The file dialog's own question would name a link
// as if it were the file it points to.
QString ReplaceQuestion(const QString& path) {
    const NameEntry entry = EntryAt(path);
    switch (entry.kind) {
        case NameEntry::Kind::None:
        case NameEntry::Kind::Folder:
            return {};
        case NameEntry::Kind::File:
            return CTrevanoDlg::tr("%1 已存在。要用日志替换这个文件吗？").arg(path);
        case NameEntry::Kind::Link:
            return CTrevanoDlg::tr(
                       "%1 是一个链接，指向 %2。\n替换的是这个链接本身，它指向的文件保持不变。"
                       "要用日志替换这个链接吗？")
                .arg(path, entry.linkTarget);
        case NameEntry::Kind::Other:
            return CTrevanoDlg::tr("%1 已存在，但不是普通文件。要用日志替换它吗？").arg(path);
    }
    return {};
}

}  // namespace

void CTrevanoDlg::OnSaveLog() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr("保存日志"), QStringLiteral("trevano.log"), tr("日志 (*.log *.txt);;所有文件 (*)"),
        nullptr,
        QFileDialog::DontConfirmOverwrite | QFileDialog::DontResolveSymlinks);
    if (path.isEmpty()) {
        return;
    }
    if (const QString question = ReplaceQuestion(path); !question.isEmpty()) {
        QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton,
                        this);
        QPushButton* replace = box.addButton(tr("替换"), QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(tr("取消"), QMessageBox::RejectRole));
        box.exec();
        if (box.clickedButton() != replace) {
            return;
        }
    }
    QString error;
    if (!m_lbLog->SaveTo(path, error)) {
        QMessageBox::warning(this, windowTitle(), tr("无法保存日志：%1").arg(error));
    }
}
