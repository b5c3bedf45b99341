package com.example.greeter;

import org.apache.commons.cli.CommandLine;
import org.apache.commons.cli.DefaultParser;
import org.apache.commons.cli.Options;
import org.apache.commons.cli.ParseException;

/** Greets the name given with --name, parsing its arguments with Apache Commons CLI. */
public class Greeter {
    public static void main(String[] args) {
        Options options = new Options();
        options.addOption("n", "name", true, "who to greet");
        try {
            CommandLine line = new DefaultParser().parse(options, args);
            String style = System.getProperty("greeter.style", "plain");
            System.out.println("Hello, " + line.getOptionValue("name", "world") + " (" + style + ")");
            System.out.println("parsed by " + DefaultParser.class.getName());
        } catch (ParseException e) {
            System.err.println("greeter: " + e.getMessage());
            System.exit(2);
        }
    }
}
