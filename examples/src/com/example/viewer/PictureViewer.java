package com.example.viewer;

import java.awt.BorderLayout;
import java.awt.FlowLayout;
import java.awt.GraphicsEnvironment;
import java.net.URL;
import javax.swing.ImageIcon;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.JPanel;
import javax.swing.SwingUtilities;

/**
 * A small windowed application: it prints its arguments and where the launcher says it stands,
 * then shows three pictures that it carries as resources. Without a display it prints and ends.
 */
public class PictureViewer {
    /** The pictures the application carries, relative to this class. */
    static final String[] PICTURES = {"pictures/sun.png", "pictures/tree.png", "pictures/house.png"};

    public static void main(String[] args) {
        System.out.println("Quorvel example: " + args.length + " argument(s)");
        for (int i = 0; i < args.length; i++) {
            System.out.println("  argument " + i + ": " + args[i]);
        }
        for (String key : new String[] {"path", "name", "version"}) {
            String property = "java.application." + key;
            System.out.println("  " + property + " = " + System.getProperty(property));
        }
        for (String picture : PICTURES) {
            URL url = PictureViewer.class.getResource(picture);
            System.out.println("  picture " + picture + ": " + (url == null ? "missing" : url));
        }
        if (GraphicsEnvironment.isHeadless()) {
            System.out.println("No display: not opening a window.");
            return;
        }
        SwingUtilities.invokeLater(new Runnable() {
            public void run() {
                showWindow();
            }
        });
    }

    /** Opens the window with one label per picture found. */
    static void showWindow() {
        JFrame frame = new JFrame("Quorvel example " + System.getProperty("java.application.version", ""));
        frame.setDefaultCloseOperation(JFrame.DISPOSE_ON_CLOSE);
        JPanel pictures = new JPanel(new FlowLayout());
        for (String picture : PICTURES) {
            URL url = PictureViewer.class.getResource(picture);
            pictures.add(url == null ? new JLabel("(" + picture + " missing)") : new JLabel(new ImageIcon(url)));
        }
        frame.getContentPane().add(pictures, BorderLayout.CENTER);
        frame.getContentPane().add(new JLabel("Started as " + System.getProperty("java.application.name")), BorderLayout.SOUTH);
        frame.pack();
        frame.setLocationRelativeTo(null);
        frame.setVisible(true);
    }
}
