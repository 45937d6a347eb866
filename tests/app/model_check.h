// Runs Qt's QAbstractItemModelTester over a model for the life of the check
// and collects what it finds, so a broken row, role or signal contract shows
// up as a test failure with the tester's own message rather than an abort.
#ifndef VESK_TESTS_APP_MODEL_CHECK_H_
#define VESK_TESTS_APP_MODEL_CHECK_H_

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QVariant>
#include <QStringList>
#include <QtGlobal>
#include <cstring>
#include <memory>

class ModelCheck {
 public:
  explicit ModelCheck(QAbstractItemModel* model) {
    problems() = {};
    previous() = qInstallMessageHandler(&ModelCheck::handle);
    m_tester = std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  ~ModelCheck() {
    m_tester.reset();
    qInstallMessageHandler(previous());
  }
  ModelCheck(const ModelCheck&) = delete;
  ModelCheck& operator=(const ModelCheck&) = delete;

  // Everything the tester reported so far, one message each.
  static QStringList& problems() {
    static QStringList list;
    return list;
  }

 private:
  static QtMessageHandler& previous() {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category != nullptr && std::strcmp(context.category, "qt.modeltest") == 0 && type >= QtWarningMsg) {
      problems().push_back(message);
      return;
    }
    if (previous() != nullptr) previous()(type, context, message);
  }

  std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// The value a list model shows in `row` for `role`.
inline QVariant cell(const QAbstractItemModel& model, int row, int role) {
  return model.data(model.index(row, 0), role);
}

#endif  // VESK_TESTS_APP_MODEL_CHECK_H_
