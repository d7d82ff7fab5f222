#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pocket digital scope ZORVEL 5Ms"));
    window.show();
    return application.exec();
}
